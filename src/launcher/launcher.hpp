#pragma once
// The launcher's driver: opens the window, takes in the icons, turns inputs into actions on the grid and the
// background, and draws both every frame. No input starts a program.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

// Icons in grid order: 256 x 256 RGBA bytes each, or empty for an icon that failed.
using ImageChannel = base::Channel<std::vector<std::uint8_t>>;

// The debug shader file, read from the working directory (debug mode only).
inline constexpr const char* debugShaderPath = "debug.glsl";

// A monotonic clock in nanoseconds.
using Clock = std::function<std::int64_t()>;
std::int64_t steadyNanoseconds();

// How long one frame waits for icons before the window gets to handle its events.
inline constexpr std::chrono::milliseconds iconWaitSlice{100};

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

    // Takes the icons that arrive before the frame's wait slice ends; true once every icon is in.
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
    void populateFailedIcon(int itemNumber);

    std::optional<text::font> tileFont;
    text::coverageMap tileCoverage;
    std::vector<char32_t> tileCodepoints;
    std::vector<std::uint8_t> tile;
    char progress[64] = {};
};

// Runs the launcher until its window closes. One icon per name is taken from `imageChannel`, the k-th for the
// k-th grid item, which `names[k]` names. Until every icon is in, the window shows its progress. Messages (a
// background that fails to build, the debug frame rate) go to `out`.
base::Status Run(std::vector<std::string> names, ImageChannel& imageChannel, bool debug, std::FILE* out = stdout);

}  // namespace launcher
