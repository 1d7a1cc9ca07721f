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
    // Takes a list into the grid, the selection staying on its game (by key) or going to its neighbour.
    void show(GridListPtr next);

    GridListPtr games;
    GridListMailbox* mailbox;
    IconSource* iconSource;
    std::optional<list::List> list;
    std::optional<list::iconPool> pool;
    std::optional<iconLoader> icons;
    std::optional<caption> captionBand;
    // The caption of a grid without items.
    std::string emptyCaption;
    // Set when the driver cannot go on (too few texture layers): the frame loop ends and Run returns it.
    std::optional<base::Error> fatal;
    // Where the band's hint comes from, if anywhere; called once the grid's first frame is drawn.
    std::shared_ptr<BandHint> bandHint;
    std::function<void()> gridShown;
    // Empty when the background could not be built; the frame is then cleared under the grid.
    std::optional<background::Background> background;
    std::int64_t startTime = 0;
    std::int64_t previousFrameTime = 0;
    int frameNumber = 0;  // frames drawn with the grid; the frames that wait for icons do not count
    bool gridUp = false;  // the first screen's icons are in, or the wait is over

    pressAction nextBackgroundAction = newPressAction();
    continuousAction increaseIconSizeAction;
    continuousAction decreaseIconSizeAction;
    continuousAction increaseIconSpacingAction;
    continuousAction decreaseIconSpacingAction;
    pressAction selectAboveAction = newPressAction();
    pressAction selectBelowAction = newPressAction();
    pressAction selectLeftAction = newPressAction();
    pressAction selectRightAction = newPressAction();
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
    // The band's text: the hint while it is new or the selection rests, else the selected name.
    std::string_view bandText(std::int64_t now);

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
// selection rests.
base::Status Run(GridListPtr games, GridListMailbox* mailbox, IconSource& icons, bool debug, std::FILE* out = stdout,
                 std::string emptyCaption = {}, std::shared_ptr<BandHint> bandHint = {},
                 std::function<void()> gridShown = {});

}  // namespace launcher
