#include "launcher/launcher.hpp"
#include "launcher/glvalues.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "base/files.hpp"

namespace launcher {
namespace {

constexpr double continuousUnitInterval = 5'000'000'000.0;  // 5 s held = one full unit
// A held input changes the grid by at most this much time a frame: the frame after a pause (minimised, idle)
// comes long after the one before.
constexpr std::int64_t longestHeldStep = 250'000'000;  // ns

// A missing icon's tile: the game's name in white on a neutral grey, and what became of its icon below.
constexpr std::uint8_t tileColor[3] = {64, 67, 76};
constexpr float tileTextHeight = 30;
constexpr float tileStatusHeight = 22;
constexpr std::uint8_t tileStatusCoverage = 190;  // the status line in light grey, not white
constexpr int tilePadding = 20;
constexpr int tileLines = 3;

std::vector<std::string> unnamed(int itemCount) { return std::vector<std::string>(std::size_t(std::max(itemCount, 0))); }

}  // namespace

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BandHint::set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    fresh_ = true;
}

bool BandHint::take(std::string& text) {
    std::lock_guard lock(mutex_);
    if (!fresh_) return false;
    fresh_ = false;
    text.swap(text_);
    return true;
}

launcher::launcher(int itemCount, ImageChannel& imageChannel, bool debug, std::FILE* out, Clock clock)
    : launcher(unnamed(itemCount), imageChannel, debug, out, std::move(clock)) {}

launcher::launcher(std::vector<std::string> names, ImageChannel& imageChannel, bool debug, std::FILE* out,
                   Clock clock)
    : names(std::move(names)),
      itemCount(int(this->names.size())),
      listImageChannel(&imageChannel),
      listImagesRemaining(itemCount),
      imageReceived(std::size_t(itemCount), false),
      textureMemory(std::make_unique<base::HeapReserve>(std::size_t(itemCount) * list::iconBytes)),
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
    textureMemory->release();
    list.emplace(itemCount, context);
    textureMemory.reset();
    captionBand.emplace(context);
}

void launcher::Stopped(opengl::Context&) {}

bool launcher::receiveImages() {
    if (listImagesRemaining <= 0) return true;
    if (frameNumber > 0) {
        // The grid shows: what is ready goes into its layer, a few a frame, and no frame waits.
        IconDelivery delivery;
        for (int taken = 0; taken < iconsPerFrame && listImagesRemaining > 0; ++taken) {
            const base::ReceiveStatus status = listImageChannel->tryReceive(delivery);
            if (status == base::ReceiveStatus::NotReady) break;
            if (status == base::ReceiveStatus::Closed) {
                listImagesRemaining = 0;
                break;
            }
            take(delivery);
        }
        return true;
    }
    // Before the first grid frame each frame waits one slice, then the window handles its events.
    const auto deadline = std::chrono::steady_clock::now() + iconWaitSlice;
    IconDelivery delivery;
    while (listImagesRemaining > 0) {
        const base::ReceiveStatus status = listImageChannel->receiveUntil(delivery, deadline);
        if (status == base::ReceiveStatus::NotReady) break;
        if (status == base::ReceiveStatus::Closed) {
            listImagesRemaining = 0;  // the items left keep the placeholder
            return true;
        }
        take(delivery);
    }
    if (listImagesRemaining == 0) return true;
    const std::int64_t waited = clock() - startTime;
    if (waited < std::chrono::nanoseconds(firstFrameIconWait).count()) return false;
    // The grid shows without the icons still coming; their items say so until they arrive.
    for (int item = 0; item < itemCount; ++item) {
        if (!imageReceived[std::size_t(item)] && !names[std::size_t(item)].empty()) populateTile(item, loadingText);
    }
    return true;
}

void launcher::take(IconDelivery& delivery) {
    const int item = delivery.item;
    if (item < 0 || item >= itemCount || imageReceived[std::size_t(item)]) return;  // not an item's first icon
    imageReceived[std::size_t(item)] = true;
    --listImagesRemaining;
    if (delivery.pixels.size() >= list::iconBytes) {
        list->render.PopulateImage(item, delivery.pixels);
    } else if (!names[std::size_t(item)].empty()) {
        populateTile(item, delivery.problem);
    }
}

void launcher::populateTile(int itemNumber, std::string_view status) {
    if (!tileFont) {
        tileFont.emplace(tileTextHeight);
        tileStatusFont.emplace(tileStatusHeight);
        tile.resize(list::iconBytes);
    }
    tileCoverage.resize(list::iconEdge, list::iconEdge);
    const float lineWidth = float(list::iconEdge - 2 * tilePadding);
    // The status line sits above the bottom padding; the name is centred in the space above it.
    int nameBottom = list::iconEdge;
    if (!status.empty()) {
        text::decodeUTF8(status, tileCodepoints);
        bool ellipsis = false;
        const std::size_t count = tileStatusFont->fit(tileCodepoints, lineWidth, ellipsis);
        const std::span<const char32_t> characters(tileCodepoints.data(), count);
        float width = tileStatusFont->measure(characters);
        if (ellipsis) width += tileStatusFont->measure(std::u32string_view(U"\u2026"));
        const int top = list::iconEdge - tilePadding - tileStatusFont->lineHeight();
        tileStatusFont->draw(characters, ellipsis, std::round((float(list::iconEdge) - width) / 2),
                             top + tileStatusFont->ascent(), tileCoverage);
        for (int y = top; y < list::iconEdge; ++y) {
            for (int x = 0; x < list::iconEdge; ++x) {
                std::uint8_t& c = tileCoverage.pixels[std::size_t(y) * list::iconEdge + std::size_t(x)];
                c = std::uint8_t(c * tileStatusCoverage / 255);
            }
        }
        nameBottom = top;
    }
    text::decodeUTF8(names[std::size_t(itemNumber)], tileCodepoints);
    const auto lines = text::wrap(*tileFont, tileCodepoints, lineWidth, tileLines);
    const int lineHeight = tileFont->lineHeight();
    int top = (nameBottom - lineHeight * int(lines.size())) / 2;
    for (const text::lineSpan& line : lines) {
        const std::span<const char32_t> characters(tileCodepoints.data() + line.begin, line.end - line.begin);
        float width = tileFont->measure(characters);
        if (line.ellipsis) width += tileFont->measure(std::u32string_view(U"\u2026"));
        tileFont->draw(characters, line.ellipsis, std::round((float(list::iconEdge) - width) / 2),
                       top + tileFont->ascent(), tileCoverage);
        top += lineHeight;
    }
    for (std::size_t k = 0; k < tileCoverage.pixels.size(); ++k) {
        const int c = tileCoverage.pixels[k];
        for (int channel = 0; channel < 3; ++channel) {
            tile[4 * k + std::size_t(channel)] = std::uint8_t((tileColor[channel] * (255 - c) + 255 * c + 127) / 255);
        }
        tile[4 * k + 3] = 255;
    }
    list->render.PopulateImage(itemNumber, tile);
}

std::string_view launcher::selectedName() const {
    if (!list || list->layout.items.empty()) return {};
    const int item = list->layout.itemOrder[std::size_t(list->layout.selectedItemOrderNumber)];
    return item >= 0 && item < itemCount ? std::string_view(names[std::size_t(item)]) : std::string_view();
}

std::string_view launcher::bandText(std::int64_t now) {
    if (bandHint && bandHint->take(hint)) hintUntil = now + std::chrono::nanoseconds(hintShown).count();
    const int at = list && !list->layout.items.empty() ? list->layout.selectedItemOrderNumber : -1;
    if (at != restingAt || frameNumber == 0) {
        // A move shows the name at once.
        if (frameNumber > 0) hintUntil = 0;
        restingAt = at;
        restingSince = now;
    }
    if (!hint.empty()) {
        if (itemCount == 0 || now < hintUntil) return hint;
        // Each time the selection has rested a while, the hint again for a few seconds.
        const std::int64_t rest = std::chrono::nanoseconds(selectionRest).count();
        const std::int64_t rested = now - restingSince;
        if (rested >= rest && (rested - rest) % rest < std::chrono::nanoseconds(hintShown).count()) return hint;
    }
    return itemCount > 0 ? selectedName() : std::string_view(emptyCaption);
}

void launcher::drawWaitingFrame(opengl::Context& context, int width, int height) {
    const int received = itemCount - listImagesRemaining;
    const auto written = fmt::format_to_n(progress, sizeof progress, "Preparing icons: {} of {}", received, itemCount);
    context.Viewport(0, 0, std::uint32_t(std::max(width, 0)), std::uint32_t(std::max(height, 0)));
    context.ClearColor(0, 0, 0, 1);
    context.Clear(glColorBufferBit);
    captionBand->set(std::string_view(progress, std::min(written.size, sizeof progress)), width, height);
    captionBand->draw(width, height);
}

void launcher::LoadShaderFile(double) {
    if (frameNumber % 60 != 0 || !background) return;
    auto source = base::readFile(debugShaderPath);
    if (!source) return;
    (void)background->SetShader(*source, 0);  // its iTime then counts from the launcher's start
}

bool launcher::FrameRequested(opengl::Context& context, int width, int height, opengl::ActiveInputs* inputs) {
    if (!receiveImages()) {
        drawWaitingFrame(context, width, height);
        return true;
    }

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

    const std::int64_t held = std::min(elapsed, longestHeldStep);
    if (double q = increaseIconSizeAction.activationQuantity(held, inputs->AlternateUp); q != 0) {
        list->layout.IncreaseSize(q);
    }
    if (double q = decreaseIconSizeAction.activationQuantity(held, inputs->AlternateDown); q != 0) {
        list->layout.DecreaseSize(q);
    }
    if (double q = increaseIconSpacingAction.activationQuantity(held, inputs->AlternateRight); q != 0) {
        list->layout.IncreaseSpacing(q);
    }
    if (double q = decreaseIconSpacingAction.activationQuantity(held, inputs->AlternateLeft); q != 0) {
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
        captionBand->set(bandText(now), width, height);
        captionBand->draw(width, height);
    } else {
        LoadShaderFile(timeSinceStart);
        if (auto [rate, newSecond] = counter.logFrame(clock()); newSecond) {
            fmt::print(out, "{} fps\n", rate);
            std::fflush(out);
        }
    }
    if (frameNumber == 0 && gridShown) gridShown();
    ++frameNumber;
    return true;
}

base::Status Run(std::vector<std::string> names, ImageChannel& imageChannel, bool debug, std::FILE* out,
                 std::string emptyCaption, std::shared_ptr<BandHint> bandHint, std::function<void()> gridShown) {
    launcher driver(std::move(names), imageChannel, debug, out);
    driver.emptyCaption = std::move(emptyCaption);
    driver.bandHint = std::move(bandHint);
    driver.gridShown = std::move(gridShown);
    auto ran = opengl::Run([&](opengl::Context& context) { driver.Started(context); },
                           [&](opengl::Context& context, int width, int height, opengl::ActiveInputs* inputs) {
                               return driver.FrameRequested(context, width, height, inputs);
                           },
                           [&](opengl::Context& context) { driver.Stopped(context); });
    if (!ran) return base::fail("run couldn't start OpenGL ({})", ran.error());
    return base::ok();
}

}  // namespace launcher
