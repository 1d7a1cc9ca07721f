#pragma once
// The frame loop's window states as a user meets them, on both systems: the launcher in front, minimised and
// restored, another program in front and the focus back, then idle and a key. Run on a second thread while the
// main one runs the loop with frameCounter's handlers; each platform acts on the window its own way.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "opengl/context.hpp"

namespace testsupport {

// The idle time the states are run with.
inline constexpr std::chrono::milliseconds windowStatesIdleTime{2500};

// How the platform acts on the launcher's window.
struct windowActions {
    std::function<void()> minimise, restore, showAnotherWindow, focusLauncher, pressAKey;
    std::function<double()> processSeconds;  // CPU of the process, every thread
    std::function<std::string()> screen;     // a part of the screen's pixels; empty where it cannot be read
};

// Render handlers that count frames, each one drawn in a colour of its own, until `finished`.
struct frameCounter {
    std::atomic<int> frames{0};
    std::atomic<bool> finished{false};

    bool draw(opengl::Context& gl) {
        const int frame = ++frames;
        gl.ClearColor(float(frame % 7) / 7, float(frame % 5) / 5, 0.5f, 1);
        gl.Clear(0x4000);  // GL_COLOR_BUFFER_BIT
        return !finished;
    }
};

inline void checkWindowStates(frameCounter& counter, const windowActions& act) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    auto framesDuring = [&](auto duration) {
        const int before = counter.frames;
        std::this_thread::sleep_for(duration);
        return counter.frames - before;
    };
    // Seconds from `action` until `count` more frames have been drawn (at most 5).
    auto secondsUntilFrames = [&](int count, const std::function<void()>& action) {
        const int before = counter.frames;
        const auto start = Clock::now();
        action();
        while (counter.frames < before + count && Clock::now() < start + 5s) std::this_thread::sleep_for(1ms);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };

    const int visible = framesDuring(1s);
    EXPECT_LE(visible, 62) << "no more than the monitor's 60 Hz";
    EXPECT_GE(visible, 20);

    act.minimise();
    std::this_thread::sleep_for(300ms);
    const double cpu = act.processSeconds();
    EXPECT_EQ(framesDuring(1s), 0) << "minimised";
    EXPECT_LT(act.processSeconds() - cpu, 0.05) << "asleep while minimised";
    EXPECT_LT(secondsUntilFrames(1, act.restore), 0.5) << "the restore is drawn at once";
    std::this_thread::sleep_for(200ms);

    act.showAnotherWindow();
    std::this_thread::sleep_for(300ms);
    const int unfocused = framesDuring(1s);
    EXPECT_LE(unfocused, 11) << "without the focus";
    EXPECT_GE(unfocused, 5);
    const auto focusBack = Clock::now();
    EXPECT_LT(secondsUntilFrames(10, act.focusLauncher), 0.6) << "the full rate with the focus back";

    // No input since the focus came back: once the idle time has passed nothing is drawn, and the last frame stays.
    std::this_thread::sleep_until(focusBack + windowStatesIdleTime + 300ms);
    const std::string still = act.screen();
    const double idleCpu = act.processSeconds();
    EXPECT_EQ(framesDuring(1s), 0) << "idle";
    EXPECT_LT(act.processSeconds() - idleCpu, 0.05) << "asleep while idle";
    EXPECT_EQ(act.screen(), still) << "the last frame stays";
    EXPECT_LT(secondsUntilFrames(1, act.pressAKey), 0.5) << "any key ends the idle time";
    counter.finished = true;  // the next frame ends the loop
}

}  // namespace testsupport
