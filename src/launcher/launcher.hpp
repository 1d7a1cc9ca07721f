#pragma once
// The launcher's driver: opens the window, follows the list of games, keeps the icons near the view in the pool,
// turns inputs into actions on the grid and the background, and draws both every frame. No input starts a
// program.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "launcher/action.hpp"
#include "launcher/background/background.hpp"
#include "launcher/caption.hpp"
#include "launcher/fps.hpp"
#include "launcher/grid.hpp"
#include "launcher/icons.hpp"
#include "launcher/list/list.hpp"
#include "launcher/list/pool.hpp"
#include "launcher/tile.hpp"
#include "opengl/context.hpp"

namespace launcher {

// The debug shader file, read from the working directory (debug mode only).
inline constexpr const char* debugShaderPath = "debug.glsl";

// A monotonic clock in nanoseconds.
using Clock = std::function<std::int64_t()>;
std::int64_t steadyNanoseconds();

// How long one frame waits for icons before the window gets to handle its events.
inline constexpr std::chrono::milliseconds iconWaitSlice{100};
// The grid's first frame waits for the icons of its first screen at most this long after the window opened;
// icons that come later take their places as they arrive, and their items show a "Loading…" tile until then.
inline constexpr std::chrono::seconds firstFrameIconWait{15};
// Icons uploaded by one frame once the grid shows: a screen of them within 100 ms at 60 frames a second.
inline constexpr int iconsPerFrame = 24;
// The status the program ends with when the driver cannot hold one screen of icons.
inline constexpr int insufficientLayersStatus = 1;

// A line for the band from another thread (what the panel has waiting for the user), handed over once.
class BandHint {
public:
    // Wakes an idle frame loop to show it.
    void set(std::string text);
    // The text once it is new; false otherwise (without allocating).
    bool take(std::string& text);

private:
    std::mutex mutex_;
    std::string text_;
    bool fresh_ = false;
};
// The hint shows this long when it comes, and again each time the selection has rested for selectionRest.
inline constexpr std::chrono::seconds hintShown{8};
inline constexpr std::chrono::seconds selectionRest{30};
// Where the selection goes between runs: told the selected game's key when the selection comes to rest.
using SelectionKeeper = std::function<void(std::string_view key)>;
// How long the selection stays on a game before it is kept.
inline constexpr std::int64_t selectionKept = 1'000'000'000;  // ns

// The driver's record; its three handlers are given to the frame loop.
class launcher {
public:
    // Shows `games`, then each list that `mailbox` brings (when given); icons come from `icons`.
    launcher(GridListPtr games, GridListMailbox* mailbox, IconSource& icons, bool debug, std::FILE* out,
             Clock clock = steadyNanoseconds);

    void Started(opengl::Context& context);
    bool FrameRequested(opengl::Context& context, int width, int height, opengl::ActiveInputs* inputs);
    void Stopped(opengl::Context& context);

    void LoadShaderFile(double timeSinceStart);
    // The name of the selected item, or empty.
    std::string_view selectedName() const;
    // The entry of the selected item, or null.
    const GridEntry* selectedEntry() const;
    // Takes a list into the grid, the selection staying on its game (by key) or going to its neighbour; a filter
    // that is typed applies to it.
    void show(GridListPtr next);
    // What is typed (UTF-8); the grid shows the games it finds, the best first.
    void setFilter(std::string typed);
    const std::string& filterText() const { return typed; }

    GridListPtr games;
    // The entries the grid shows, item k's at k: all of `games` in order, or those the filter finds.
    std::vector<const GridEntry*> shown;
    GridListMailbox* mailbox;
    IconSource* iconSource;
    std::optional<list::List> list;
    std::optional<list::iconPool> pool;
    std::optional<iconLoader> icons;
    std::optional<caption> captionBand;
    // The caption of a grid without items.
    std::string emptyCaption;
    // The game to select at the start (its key), and who keeps the selection for the next start.
    std::string startKey;
    SelectionKeeper keepSelection;
    // Set when the driver cannot go on (too few texture layers): the frame loop ends and Run returns it.
    std::optional<base::Error> fatal;
    // Where the band's hint comes from, if anywhere; called once the grid's first frame is drawn.
    std::shared_ptr<BandHint> bandHint;
    std::function<void()> gridShown;
    // Empty when the background could not be built; the frame is then cleared under the grid.
    std::optional<background::Background> background;
    std::int64_t startTime = 0;
    std::int64_t previousFrameTime = 0;
    std::int64_t previousAnimatedTime = 0;  // previousFrameTime less the loop's idle time
    int frameNumber = 0;  // frames drawn with the grid; the frames that wait for icons do not count
    bool gridUp = false;  // the first screen's icons are in, or the wait is over

    pressAction nextBackgroundAction = newPressAction();
    continuousAction increaseIconSizeAction;
    continuousAction decreaseIconSizeAction;
    continuousAction increaseIconSpacingAction;
    continuousAction decreaseIconSpacingAction;
    repeatAction selectAboveAction;
    repeatAction selectBelowAction;
    repeatAction selectLeftAction;
    repeatAction selectRightAction;
    repeatAction pageUpAction;
    repeatAction pageDownAction;
    pressAction shuffleAction = newPressAction();

    frameCounter counter;
    bool debug;

    std::FILE* out;
    Clock clock;

private:
    // Makes the pool and the grid for the first frame's window; false when the driver cannot hold a screen.
    bool makeGrid(opengl::Context& context, double aspectRatio);
    // Before the grid's first frame: takes the first screen's icons as they come, for at most a wait slice;
    // true once the grid may show (those icons in, or the wait over).
    bool waitForFirstScreen(double aspectRatio);
    void drawWaitingFrame(opengl::Context& context, int width, int height, int received, int wanted);
    // The entries of `games` that `query` finds, the best first; `from` (entry indices in list order) narrows
    // the search when given.
    std::vector<const GridEntry*> find(const std::vector<int>* from);
    // Puts `next` in the grid, mapping what stays by key; the selection goes to `selected` (a new item) or, when
    // that is -1, stays on its game or its neighbour.
    void showEntries(std::vector<const GridEntry*> next, const GridList& before, int selected, bool fresh);
    void handleInputs(const opengl::ActiveInputs& inputs, std::int64_t now, std::int64_t elapsed, double aspect);
    void jumpByLetter(int direction);
    // The band's text: the hint while it is new or the selection rests, else what is typed or the selected name;
    // made again only when what it says changed.
    std::string_view bandText(std::int64_t now);
    void keepSelectionAtRest(std::int64_t now);

    std::string typed;
    std::string query;
    std::vector<int> found;  // entry indices that the query finds, in list order
    char32_t jumpLetter = 0;
    std::string band;
    struct bandSignature {
        const GridEntry* selected = nullptr;
        std::size_t shownCount = 0;
        std::size_t typedSize = 0;
        char32_t letter = 0;
        bool operator==(const bandSignature&) const = default;
    } bandMade{nullptr, std::size_t(-1), 0, 0};
    const GridEntry* keptCandidate = nullptr;  // the selection, until it rests long enough to be kept
    std::int64_t candidateSince = 0;
    std::string keptKey;
    char progress[64] = {};
    std::string hint;
    std::int64_t hintUntil = 0;
    std::int64_t restingSince = 0;
    int restingAt = -1;  // the selection's place in the grid when it last moved
};

// Runs the launcher until its window closes, showing `games` and then each list that `mailbox` brings, with the
// icons of `icons`. Until the first screen's icons are in, or for at most firstFrameIconWait, the window shows
// its progress. A grid without items shows `emptyCaption`. Messages (a background that fails to build, the
// debug frame rate) go to `out`. A driver that cannot hold one screen of icons ends the run with the failure
// "insufficient layers: …", whose exit status is insufficientLayersStatus. `gridShown` runs on the main thread
// after the grid's first frame; `bandHint`'s text, once set, shows in the band for a while and whenever the
// selection rests. The game whose key is `startKey` is selected first; `keepSelection` is told the selected
// game's key when the selection comes to rest.
base::Status Run(GridListPtr games, GridListMailbox* mailbox, IconSource& icons, bool debug, std::FILE* out = stdout,
                 std::string emptyCaption = {}, std::shared_ptr<BandHint> bandHint = {},
                 std::function<void()> gridShown = {}, std::string startKey = {}, SelectionKeeper keepSelection = {});

}  // namespace launcher
