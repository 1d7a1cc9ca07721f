#include "launcher/launcher.hpp"
#include "launcher/glvalues.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/files.hpp"

namespace launcher {
namespace {

constexpr double continuousUnitInterval = 5'000'000'000.0;  // 5 s held = one full unit

}  // namespace

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

launcher::launcher(int itemCount, ImageChannel& imageChannel, bool debug, std::FILE* out, Clock clock)
    : itemCount(itemCount),
      listImageChannel(&imageChannel),
      listImagesRemaining(itemCount),
      increaseIconSizeAction(newContinuousAction(continuousUnitInterval)),
      decreaseIconSizeAction(newContinuousAction(continuousUnitInterval)),
      increaseIconSpacingAction(newContinuousAction(continuousUnitInterval)),
      decreaseIconSpacingAction(newContinuousAction(continuousUnitInterval)),
      counter(newFrameCounter(clock())),
      debug(debug),
      out(out),
      clock(std::move(clock)) {}

void launcher::Started(opengl::Context& context) {
    context.PixelStorei(glUnpackAlignment, 1);
    context.BlendFunc(glSrcAlpha, glOneMinusSrcAlpha);
    context.Enable(glBlend);
    startTime = clock();
    if (auto made = background::NewBackground(context); made) {
        background = std::move(*made);
    } else {
        // The grid still shows, over a cleared frame.
        fmt::print(out, "{}\n", made.error());
        std::fflush(out);
    }
    list.emplace(itemCount, context);
}

void launcher::Stopped(opengl::Context&) {}

void launcher::receiveImages() {
    while (listImagesRemaining > 0) {
        // Waits for the feeder's next hand-over without spinning; the first frame takes every icon.
        std::optional<std::vector<std::uint8_t>> element = listImageChannel->receive();
        if (!element) {
            listImagesRemaining = 0;  // closed: the items left keep the placeholder
            break;
        }
        const int itemNumber = itemCount - listImagesRemaining;
        if (element->size() >= list::iconBytes) list->render.PopulateImage(itemNumber, *element);
        --listImagesRemaining;
    }
}

void launcher::LoadShaderFile(double) {
    if (frameNumber % 60 != 0 || !background) return;
    auto source = base::readFile(debugShaderPath);
    if (!source) return;
    (void)background->SetShader(*source, 0);  // its iTime then counts from the launcher's start
}

bool launcher::FrameRequested(opengl::Context& context, int width, int height, opengl::ActiveInputs* inputs) {
    receiveImages();

    const std::int64_t now = clock();
    const double timeSinceStart = double(now - startTime) / 1e9;
    // The first frame has no previous one: its elapsed time is 0.
    const std::int64_t elapsed = frameNumber == 0 ? 0 : now - previousFrameTime;
    const double timeSincePreviousFrame = double(elapsed) / 1e9;
    previousFrameTime = now;

    if (nextBackgroundAction.isActive(inputs->Back) && background) {
        (void)background->NextShader(timeSinceStart);
    }
    if (selectAboveAction.isActive(inputs->Up)) list->SelectAbove();
    if (selectBelowAction.isActive(inputs->Down)) list->SelectBelow();
    if (selectLeftAction.isActive(inputs->Left)) list->SelectLeft();
    if (selectRightAction.isActive(inputs->Right)) list->SelectRight();
    if (shuffleAction.isActive(inputs->AlternatePrevious)) list->Shuffle();

    if (double q = increaseIconSizeAction.activationQuantity(elapsed, inputs->AlternateUp); q != 0) {
        list->layout.IncreaseSize(q);
    }
    if (double q = decreaseIconSizeAction.activationQuantity(elapsed, inputs->AlternateDown); q != 0) {
        list->layout.DecreaseSize(q);
    }
    if (double q = increaseIconSpacingAction.activationQuantity(elapsed, inputs->AlternateRight); q != 0) {
        list->layout.IncreaseSpacing(q);
    }
    if (double q = decreaseIconSpacingAction.activationQuantity(elapsed, inputs->AlternateLeft); q != 0) {
        list->layout.DecreaseSpacing(q);
    }

    context.Viewport(0, 0, std::uint32_t(std::max(width, 0)), std::uint32_t(std::max(height, 0)));
    if (background) {
        background->Render(width, height, timeSinceStart, timeSincePreviousFrame);
    } else {
        context.ClearColor(0, 0, 0, 1);
        context.Clear(0x4000);  // GL_COLOR_BUFFER_BIT
    }

    if (!debug) {
        list->Render(height > 0 ? double(width) / double(height) : 1.0);
    } else {
        LoadShaderFile(timeSinceStart);
        if (auto [rate, newSecond] = counter.logFrame(clock()); newSecond) {
            fmt::print(out, "{} fps\n", rate);
            std::fflush(out);
        }
    }
    ++frameNumber;
    return true;
}

base::Status Run(int itemCount, ImageChannel& imageChannel, bool debug, std::FILE* out) {
    launcher driver(itemCount, imageChannel, debug, out);
    auto ran = opengl::Run([&](opengl::Context& context) { driver.Started(context); },
                           [&](opengl::Context& context, int width, int height, opengl::ActiveInputs* inputs) {
                               return driver.FrameRequested(context, width, height, inputs);
                           },
                           [&](opengl::Context& context) { driver.Stopped(context); });
    if (!ran) return base::fail("run couldn't start OpenGL ({})", ran.error());
    return base::ok();
}

}  // namespace launcher
