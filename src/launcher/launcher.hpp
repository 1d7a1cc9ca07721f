#pragma once
// The launcher's driver: opens the window, takes in the icons, turns inputs into actions on the grid and the
// background, and draws both every frame. No input starts a program.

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

#include "base/allocator.hpp"
#include "base/channel.hpp"
#include "base/error.hpp"
#include "launcher/action.hpp"
#include "launcher/background/background.hpp"
#include "launcher/caption.hpp"
#include "launcher/fps.hpp"
#include "launcher/list/list.hpp"
#include "opengl/context.hpp"

namespace launcher {

// One grid item's icon: its 256 x 256 RGBA bytes, or none for an icon that could not be had, with a few words
// for its tile that say why.
struct IconDelivery {
    int item = 0;
    std::vector<std::uint8_t> pixels;
    std::string problem;
};
// The icons, each item's once, in the order they become ready.
using ImageChannel = base::Channel<IconDelivery>;

// The debug shader file, read from the working directory (debug mode only).
inline constexpr const char* debugShaderPath = "debug.glsl";

// A monotonic clock in nanoseconds.
using Clock = std::function<std::int64_t()>;
std::int64_t steadyNanoseconds();

// How long one frame waits for icons before the window gets to handle its events.
inline constexpr std::chrono::milliseconds iconWaitSlice{100};
// The grid's first frame waits for every icon at most this long after the window opened; icons that come later
// take their places in the grid as they arrive, and their items show a "Loading…" tile until then.
inline constexpr std::chrono::seconds firstFrameIconWait{15};
// Icons taken in by one frame once the grid shows.
inline constexpr int iconsPerFrame = 4;
// What a tile says while its icon is still coming.
inline constexpr std::string_view loadingText = "Loading\u2026";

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
    // `names` holds the k-th grid item's game name; the caption shows the selected one.
    launcher(std::vector<std::string> names, ImageChannel& imageChannel, bool debug, std::FILE* out,
             Clock clock = steadyNanoseconds);
    // Items without names.
    launcher(int itemCount, ImageChannel& imageChannel, bool debug, std::FILE* out, Clock clock = steadyNanoseconds);

    void Started(opengl::Context& context);
    bool FrameRequested(opengl::Context& context, int width, int height, opengl::ActiveInputs* inputs);
    void Stopped(opengl::Context& context);

    // Before the grid's first frame, takes the icons that arrive before the frame's wait slice ends, and says
    // whether the grid may show (every icon in, or the wait over); afterwards takes the icons that are ready,
    // without waiting, and says true.
    bool receiveImages();
    void LoadShaderFile(double timeSinceStart);
    // The name of the selected item, or empty.
    std::string_view selectedName() const;

    std::optional<list::List> list;
    std::optional<caption> captionBand;
    std::vector<std::string> names;
    int itemCount;
    ImageChannel* listImageChannel;
    int listImagesRemaining;
    std::vector<bool> imageReceived;  // by item
    // The caption of a grid without items.
    std::string emptyCaption;
    // Where the band's hint comes from, if anywhere; called once the grid's first frame is drawn.
    std::shared_ptr<BandHint> bandHint;
    std::function<void()> gridShown;
    // Memory readied for the icons' texture storage while the window is made; gone once the grid exists.
    std::unique_ptr<base::HeapReserve> textureMemory;
    // Empty when the background could not be built; the frame is then cleared under the grid.
    std::optional<background::Background> background;
    std::int64_t startTime = 0;
    std::int64_t previousFrameTime = 0;
    int frameNumber = 0;  // frames drawn with the grid; the frames that wait for icons do not count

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
    void drawWaitingFrame(opengl::Context& context, int width, int height);
    // The band's text: the hint while it is new or the selection rests, else the selected name.
    std::string_view bandText(std::int64_t now);
    void take(IconDelivery& delivery);
    // The item's tile: its name on up to three lines and, below, `status` in smaller letters.
    void populateTile(int itemNumber, std::string_view status);

    std::optional<text::font> tileFont;
    std::optional<text::font> tileStatusFont;
    text::coverageMap tileCoverage;
    std::vector<char32_t> tileCodepoints;
    std::vector<std::uint8_t> tile;
    char progress[64] = {};
    std::string hint;
    std::int64_t hintUntil = 0;
    std::int64_t restingSince = 0;
    int restingAt = -1;  // the selection's place in the grid when it last moved
};

// Runs the launcher until its window closes. One icon per name is taken from `imageChannel`, each for the grid
// item it names; `names[k]` names item k. Until every icon is in, or for at most firstFrameIconWait, the window
// shows its progress. A grid without items shows `emptyCaption`. Messages (a background that fails to build, the
// debug frame rate) go to `out`. `gridShown` runs on the main thread after the grid's first frame; `bandHint`'s
// text, once set, shows in the band for a while and whenever the selection rests.
base::Status Run(std::vector<std::string> names, ImageChannel& imageChannel, bool debug, std::FILE* out = stdout,
                 std::string emptyCaption = {}, std::shared_ptr<BandHint> bandHint = {},
                 std::function<void()> gridShown = {});

}  // namespace launcher
