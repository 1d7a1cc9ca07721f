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

double aspectOf(int width, int height) { return width > 0 && height > 0 ? double(width) / double(height) : 16.0 / 9.0; }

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

launcher::launcher(GridListPtr games, GridListMailbox* mailbox, IconSource& icons, bool debug, std::FILE* out,
                   Clock clock)
    : games(games ? std::move(games) : std::make_shared<const GridList>()),
      mailbox(mailbox),
      iconSource(&icons),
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
    captionBand.emplace(context);
}

void launcher::Stopped(opengl::Context&) {}

bool launcher::makeGrid(opengl::Context& context, double aspectRatio) {
    pool.emplace(context);
    list.emplace(int(games->entries.size()), context, aspectRatio);
    icons.emplace(*iconSource, *pool);
    if (!icons->fitPool(*list, aspectRatio)) {
        fatal = base::Error(fmt::format("insufficient layers: {}, one screen of icons needs {}", pool->driverLayers(),
                                        list::itemsOnScreen(list->layout, aspectRatio) + 1),
                            insufficientLayersStatus);
        return false;
    }
    icons->wishNear(*list, *games, aspectRatio);
    return true;
}

void launcher::show(GridListPtr next) {
    if (!next || next == games) return;
    const GridList& before = *games;
    const GridList& after = *next;
    const int count = int(after.entries.size());
    std::vector<int> previous(std::size_t(count), -1);
    std::vector<std::uint8_t> changed(std::size_t(count), 0);
    for (int k = 0; k < count; ++k) {
        const GridEntry& entry = after.entries[std::size_t(k)];
        if (auto found = before.byKey.find(entry.key); found != before.byKey.end()) {
            previous[std::size_t(k)] = found->second;
            changed[std::size_t(k)] = before.entries[std::size_t(found->second)].content != entry.content;
        }
    }
    // The selection stays on its game; when that one is gone, on the next one after it that stays, else the one
    // before.
    int selected = 0;
    if (list && !list->layout.items.empty()) {
        const auto& order = list->layout.itemOrder;
        const int at = list->layout.selectedItemOrderNumber;
        auto kept = [&](int position) {
            const auto found = after.byKey.find(before.entries[std::size_t(order[std::size_t(position)])].key);
            return found == after.byKey.end() ? -1 : found->second;
        };
        int found = -1;
        for (int position = at; position < int(order.size()) && found < 0; ++position) found = kept(position);
        for (int position = at - 1; position >= 0 && found < 0; --position) found = kept(position);
        selected = std::max(found, 0);
    }
    const int oldCount = int(before.entries.size());
    GridListPtr replaced = std::exchange(games, std::move(next));
    if (list) {
        list->replaceItems(count, previous, selected);
        icons->replaced(*list, previous, changed, oldCount, games->revision != replaced->revision);
    }
    if (mailbox != nullptr) mailbox->retire(std::move(replaced));
}

std::string_view launcher::selectedName() const {
    if (!list) return {};
    const int item = list->selectedItem();
    return item >= 0 && item < int(games->entries.size()) ? games->entries[std::size_t(item)].name : std::string_view();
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
    const bool empty = games->entries.empty();
    if (!hint.empty()) {
        if (empty || now < hintUntil) return hint;
        // Each time the selection has rested a while, the hint again for a few seconds.
        const std::int64_t rest = std::chrono::nanoseconds(selectionRest).count();
        const std::int64_t rested = now - restingSince;
        if (rested >= rest && (rested - rest) % rest < std::chrono::nanoseconds(hintShown).count()) return hint;
    }
    return empty ? std::string_view(emptyCaption) : selectedName();
}

bool launcher::waitForFirstScreen(double aspectRatio) {
    const auto deadline = std::chrono::steady_clock::now() + iconWaitSlice;
    for (;;) {
        icons->takeAnswers(*list, -1);
        const list::positionSpan screen = list->inView(aspectRatio);
        if (icons->finished(*list, screen) >= screen.last - screen.first) return true;
        if (!iconSource->waitForAnswer(deadline)) break;
    }
    return clock() - startTime >= std::chrono::nanoseconds(firstFrameIconWait).count();
}

void launcher::drawWaitingFrame(opengl::Context& context, int width, int height, int received, int wanted) {
    const auto written = fmt::format_to_n(progress, sizeof progress, "Preparing icons: {} of {}", received, wanted);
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
    const double aspectRatio = aspectOf(width, height);
    if (!list && !makeGrid(context, aspectRatio)) return false;  // ends the frame loop: Run reports it
    if (mailbox != nullptr) show(mailbox->take());
    (void)icons->fitPool(*list, aspectRatio);

    if (!gridUp) {
        gridUp = waitForFirstScreen(aspectRatio);
        if (!gridUp) {
            const list::positionSpan screen = list->inView(aspectRatio);
            drawWaitingFrame(context, width, height, icons->finished(*list, screen), screen.last - screen.first);
            return true;
        }
    } else {
        icons->takeAnswers(*list, iconsPerFrame);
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
        context.Clear(glColorBufferBit);
    }

    if (!debug) {
        list->Render(aspectRatio);
        icons->wishNear(*list, *games, aspectRatio);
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

base::Status Run(GridListPtr games, GridListMailbox* mailbox, IconSource& icons, bool debug, std::FILE* out,
                 std::string emptyCaption, std::shared_ptr<BandHint> bandHint, std::function<void()> gridShown) {
    launcher driver(std::move(games), mailbox, icons, debug, out);
    driver.emptyCaption = std::move(emptyCaption);
    driver.bandHint = std::move(bandHint);
    driver.gridShown = std::move(gridShown);
    auto ran = opengl::Run([&](opengl::Context& context) { driver.Started(context); },
                           [&](opengl::Context& context, int width, int height, opengl::ActiveInputs* inputs) {
                               return driver.FrameRequested(context, width, height, inputs);
                           },
                           [&](opengl::Context& context) { driver.Stopped(context); });
    if (!ran) return base::fail("run couldn't start OpenGL ({})", ran.error());
    if (driver.fatal) return std::unexpected(std::move(*driver.fatal));
    return base::ok();
}

}  // namespace launcher
