// The frame loop's pacing on a fake window system: a clock that only moves when the loop waits, renders or
// swaps, a swap that returns at once or at the next refresh, and window changes at given times.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "opengl/frameloop.hpp"
#include "support/recording_context.hpp"

namespace {

using opengl::ActiveInputs;
using opengl::windowStatus;

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t second = 1000 * ms;

class fakeWindowSystem final : public opengl::windowSystem {
public:
    std::int64_t clock = 1000 * second;
    windowStatus window{1920, 1080, false, true, 60};
    // When the swap returns, given when it was called; at once without it.
    std::function<std::int64_t(std::int64_t)> swapReturns;
    std::int64_t renderCost = 2 * ms;
    std::int64_t closeAt = 0;
    // Changes at given times, applied by the event pump.
    std::multimap<std::int64_t, std::function<void(fakeWindowSystem&)>> events;
    bool input = false;
    bool redraw = false;
    bool controllerHeld = false;

    std::vector<std::int64_t> frames;  // when each render began
    std::vector<std::int64_t> idleTimes;  // the loop's idle time in each render
    std::vector<std::optional<std::int64_t>> waits;
    std::vector<std::int64_t> waitTimes;  // when each wait began
    std::vector<std::int64_t> controllerReads;
    int swaps = 0;

    bool handleEvents() override {
        while (!events.empty() && events.begin()->first <= clock) {
            auto change = events.begin()->second;
            events.erase(events.begin());
            change(*this);
        }
        return clock < closeAt;
    }
    windowStatus status() override { return window; }
    std::int64_t now() override { return clock; }
    void wait(std::optional<std::int64_t> deadline) override {
        waits.push_back(deadline);
        waitTimes.push_back(clock);
        std::int64_t wake = events.empty() ? closeAt : events.begin()->first;
        if (deadline) wake = std::min(wake, *deadline);
        clock = std::max(clock, wake);
    }
    bool takeInput(bool controller) override {
        if (controller) controllerReads.push_back(clock);
        const bool given = input || (controller && controllerHeld);
        input = false;
        return given;
    }
    bool takeRedrawRequest() override { return std::exchange(redraw, false); }
    void sampleInputs(ActiveInputs& inputs, bool controller) override {
        if (controller) controllerReads.push_back(clock);
        inputs.Back = controller && controllerHeld;
    }
    void swapBuffers() override {
        ++swaps;
        if (swapReturns) clock = swapReturns(clock);
    }
    void wake() override { ++wakes; }
    int wakes = 0;

    void at(std::int64_t time, std::function<void(fakeWindowSystem&)> change) { events.emplace(time, std::move(change)); }

    // Runs the loop until closeAt; every render takes renderCost.
    void run(std::int64_t seconds) {
        closeAt = clock + seconds;
        testsupport::RecordingContext gl;
        gl.recording = false;
        opengl::runFrameLoop(
            *this, gl, [](opengl::Context&) {},
            [&](opengl::Context&, int, int, ActiveInputs*) {
                frames.push_back(clock);
                idleTimes.push_back(opengl::IdleNanoseconds());
                clock += renderCost;
                return true;
            },
            [](opengl::Context&) {});
    }
    int framesBetween(std::int64_t from, std::int64_t to) const {
        return int(std::count_if(frames.begin(), frames.end(), [&](std::int64_t t) { return t >= from && t < to; }));
    }
    std::int64_t firstFrameFrom(std::int64_t from) const {
        auto it = std::lower_bound(frames.begin(), frames.end(), from);
        return it == frames.end() ? -1 : *it;
    }
    std::int64_t shortestInterval(std::int64_t from, std::int64_t to) const {
        std::int64_t shortest = to - from;
        for (std::size_t k = 1; k < frames.size(); ++k) {
            if (frames[k - 1] >= from && frames[k] < to) shortest = std::min(shortest, frames[k] - frames[k - 1]);
        }
        return shortest;
    }
};

TEST(FramePacing, ASwapThatReturnsAtOnceIsHeldToTheMonitorsRate) {
    struct row {
        double reported;
        double expected;  // frames a second the monitor shows
    };
    for (const row& r : {row{60, 60}, row{0, 60}, row{144, 144}, row{59, 59}, row{30, 30}}) {
        fakeWindowSystem system;
        system.window.refreshRate = r.reported;
        const std::int64_t start = system.clock;
        system.run(10 * second);
        const double rate = system.framesBetween(start, start + 10 * second) / 10.0;
        EXPECT_GE(rate, r.expected) << r.reported;
        EXPECT_LE(rate, r.expected * (1 + opengl::refreshTolerance) * 1.001 + 0.1) << r.reported;
        EXPECT_GE(system.shortestInterval(start, start + 10 * second),
                  std::int64_t(1e9 / r.expected * (1 - opengl::refreshTolerance)))
            << r.reported;
        EXPECT_EQ(system.swaps, int(system.frames.size()));
    }
}

TEST(FramePacing, ASwapThatWaitsForTheRefreshIsNotHeldBackAndMissesNoRefresh) {
    // The true refresh period and the rate the monitor reports (59 for 59.94 Hz, as Windows may), with the wake
    // up after each refresh late by up to 0.3 ms.
    struct row {
        double trueRate;
        double reported;
        std::int64_t jitter;
    };
    for (const row& r : {row{60, 60, 0}, row{59.94, 59, 0}, row{59.94, 60, 0}, row{60, 60, 300'000},
                         row{143.9, 144, 200'000}}) {
        fakeWindowSystem system;
        system.window.refreshRate = r.reported;
        const double period = 1e9 / r.trueRate;
        std::uint32_t seed = 1;
        system.swapReturns = [&](std::int64_t called) {
            seed = seed * 1664525u + 1013904223u;
            const double refresh = std::ceil(double(called) / period) * period;
            return std::int64_t(refresh) + (r.jitter > 0 ? std::int64_t(seed >> 8) % r.jitter : 0);
        };
        const std::int64_t start = system.clock;
        system.run(20 * second);
        // One frame for every refresh: none missed because of a wait.
        const int refreshes = int(20 * r.trueRate);
        EXPECT_NEAR(system.framesBetween(start, start + 20 * second), refreshes, 2) << r.trueRate << " " << r.reported;
        if (r.jitter == 0) {
            EXPECT_TRUE(system.waits.empty()) << r.trueRate << " " << r.reported;
        }
    }
}

TEST(FramePacing, MinimisedNothingIsDrawnTheLoopSleepsUntilAnEventAndARestoreDrawsAtOnce) {
    fakeWindowSystem system;
    const std::int64_t start = system.clock;
    system.at(start + 1 * second, [](fakeWindowSystem& s) { s.window.minimised = true; });
    system.at(start + 31 * second, [](fakeWindowSystem& s) { s.window.minimised = false; });
    system.run(32 * second);
    EXPECT_EQ(system.framesBetween(start + 1 * second, start + 31 * second), 0);
    EXPECT_EQ(system.firstFrameFrom(start + 1 * second), start + 31 * second) << "the restore answered at once";
    EXPECT_GT(system.framesBetween(start + 31 * second, start + 32 * second), 55);
    // The only waits without a deadline are the minimised ones, and there are no others while minimised.
    const auto endless = std::count(system.waits.begin(), system.waits.end(), std::nullopt);
    EXPECT_EQ(endless, 1);
    for (std::int64_t t : system.controllerReads) EXPECT_FALSE(t > start + 1 * second && t < start + 31 * second);
}

TEST(FramePacing, WithoutTheFocusTenFramesASecondAndTheControllerIsLeftAlone) {
    fakeWindowSystem system;
    const std::int64_t start = system.clock;
    system.at(start + 1 * second, [](fakeWindowSystem& s) { s.window.focused = false; });
    system.at(start + 11 * second + 50 * ms, [](fakeWindowSystem& s) { s.window.focused = true; });
    system.run(12 * second);
    const int unfocused = system.framesBetween(start + 1 * second, start + 11 * second);
    EXPECT_GE(unfocused, 99);
    EXPECT_LE(unfocused, 101);
    EXPECT_GE(system.shortestInterval(start + 1 * second + 100 * ms, start + 11 * second), 100 * ms);
    EXPECT_EQ(system.firstFrameFrom(start + 11 * second), start + 11 * second + 50 * ms) << "the focus back";
    for (std::int64_t t : system.controllerReads) {
        EXPECT_FALSE(t > start + 1 * second && t < start + 11 * second + 50 * ms);
    }
}

TEST(FramePacing, AfterTheIdleTimeNothingIsDrawnUntilTheNextInput) {
    fakeWindowSystem system;
    const std::int64_t start = system.clock;
    const std::int64_t idle = std::chrono::nanoseconds(opengl::defaultIdleTime).count();
    const std::int64_t key = start + idle + 60 * second;        // a key press, a minute into the idle time
    const std::int64_t uncovered = key + idle + 30 * second;    // the window's contents lost while idle
    const std::int64_t unfocused = key + idle + 40 * second;
    const std::int64_t focusBack = key + idle + 100 * second;
    const std::int64_t pad = focusBack + idle + 20 * second + 30 * ms;  // the controller, between two looks
    system.at(key, [](fakeWindowSystem& s) { s.input = true; });
    system.at(uncovered, [](fakeWindowSystem& s) { s.redraw = true; });
    system.at(unfocused, [](fakeWindowSystem& s) { s.window.focused = false; });
    system.at(focusBack, [](fakeWindowSystem& s) { s.window.focused = true; });
    system.at(pad, [](fakeWindowSystem& s) { s.controllerHeld = true; });
    system.at(pad + 10 * ms, [](fakeWindowSystem& s) { s.controllerHeld = false; });
    system.run(pad + 1 * second - start);

    // Frames until the idle time has passed since the start, none after, the key press draws at once.
    EXPECT_GT(system.framesBetween(start + idle - 1 * second, start + idle), 55);
    EXPECT_EQ(system.framesBetween(start + idle + 20 * ms, key), 0);
    EXPECT_EQ(system.firstFrameFrom(start + idle + 20 * ms), key);
    // Idle again: one frame for the lost contents, none otherwise; without the focus no wait has a deadline.
    EXPECT_EQ(system.framesBetween(key + idle + 20 * ms, focusBack), 1);
    EXPECT_EQ(system.firstFrameFrom(key + idle + 20 * ms), uncovered);
    // The focus coming back counts as input; the controller, looked at every 100 ms while idle, too.
    EXPECT_EQ(system.firstFrameFrom(focusBack), focusBack);
    EXPECT_EQ(system.framesBetween(focusBack + idle + 20 * ms, pad), 0);
    const std::int64_t padFrame = system.firstFrameFrom(pad);
    EXPECT_GE(padFrame, pad);
    EXPECT_LE(padFrame, pad + opengl::idleControllerPoll.count() * ms);
    // About ten looks at the controller a second while idle with the focus, none without it.
    EXPECT_NEAR(std::count_if(system.controllerReads.begin(), system.controllerReads.end(),
                              [&](std::int64_t t) { return t > key + idle + 1 * second && t < unfocused; }),
                (unfocused - key - idle - 1 * second) / (100 * ms), 2);
    EXPECT_EQ(std::count_if(system.controllerReads.begin(), system.controllerReads.end(),
                            [&](std::int64_t t) { return t > unfocused && t < focusBack; }),
              0);
    for (std::size_t k = 0; k < system.waits.size(); ++k) {
        if (system.waitTimes[k] > unfocused && system.waitTimes[k] < focusBack) {
            EXPECT_FALSE(system.waits[k]);
        }
    }
    // Drawing, the controller is read once a frame, by the frame's own sample.
    EXPECT_EQ(std::count_if(system.controllerReads.begin(), system.controllerReads.end(),
                            [&](std::int64_t t) { return t < start + 10 * second; }),
              system.framesBetween(start, start + 10 * second));
}

// Another thread's change (a new list, an icon made) wakes an idle loop, unfocused or not, and it draws at its
// usual rate for a while, then rests again; a minimised window still draws nothing.
TEST(FramePacing, RequestedFramesAreDrawnForAWhileEvenWhenIdle) {
    fakeWindowSystem system;
    const std::int64_t start = system.clock;
    const std::int64_t idle = std::chrono::nanoseconds(opengl::defaultIdleTime).count();
    const std::int64_t drawing = std::chrono::nanoseconds(opengl::requestedFramesTime).count();
    const std::int64_t focused = start + idle + 60 * second;
    const std::int64_t unfocused = focused + 60 * second;
    const std::int64_t minimised = unfocused + 60 * second;
    system.at(focused, [](fakeWindowSystem&) { opengl::RequestFrames(); });
    system.at(unfocused - 1 * second, [](fakeWindowSystem& s) { s.window.focused = false; });
    system.at(unfocused, [](fakeWindowSystem&) { opengl::RequestFrames(); });
    system.at(minimised - 1 * second, [](fakeWindowSystem& s) { s.window.minimised = true; });
    system.at(minimised, [](fakeWindowSystem&) { opengl::RequestFrames(); });
    system.run(minimised + 10 * second - start);

    EXPECT_EQ(system.wakes, 3);
    EXPECT_EQ(system.firstFrameFrom(start + idle + 20 * ms), focused);
    EXPECT_NEAR(system.framesBetween(focused, focused + drawing), 2 * 60, 3);
    EXPECT_EQ(system.framesBetween(focused + drawing + 20 * ms, unfocused), 0);
    EXPECT_EQ(system.firstFrameFrom(focused + drawing + 20 * ms), unfocused);
    EXPECT_NEAR(system.framesBetween(unfocused, unfocused + drawing), 2 * 10, 1);
    EXPECT_EQ(system.framesBetween(unfocused + drawing + 20 * ms, minimised + 10 * second), 0);
    // In the frames a request draws while idle, the clock less the idle time stands still (an animation holds).
    for (std::size_t k = 1; k < system.frames.size(); ++k) {
        if (system.frames[k - 1] < focused || system.frames[k] > focused + drawing) continue;
        EXPECT_EQ(system.frames[k] - system.idleTimes[k], system.frames[k - 1] - system.idleTimes[k - 1]);
    }
    const auto first = std::lower_bound(system.frames.begin(), system.frames.end(), focused) - system.frames.begin();
    EXPECT_EQ(system.frames[first] - system.idleTimes[first], start + idle);
    EXPECT_EQ(system.idleTimes.front(), 0);
    EXPECT_EQ(system.frames.back() - system.idleTimes.back(), start + idle);
}

}  // namespace
