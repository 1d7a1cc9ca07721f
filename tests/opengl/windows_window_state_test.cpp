// The Windows frame loop under Wine, minimised, restored, without the focus and back, and idle, counted in frames
// (each one a swap). A second thread acts on the window through the system, as another program or the task bar
// would. The window class is registered once per process: one Run.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "opengl/context.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using opengl::ActiveInputs;
using opengl::Context;
using namespace std::chrono_literals;

// CPU time of this process, every thread, in seconds.
double processSeconds() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto seconds = [](FILETIME t) { return double((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; };
    return seconds(kernel) + seconds(user);
}

TEST(WindowsWindowState, MinimisedOrIdleNothingIsDrawnWithoutTheFocusTenFramesASecondAndAReturnDrawsAtOnce) {
    constexpr auto idleTime = 2500ms;
    opengl::SetIdleTimeForTests(idleTime);
    std::atomic<int> frames{0};
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> finished{false};

    std::thread user([&] {
        const auto deadline = Clock::now() + 60s;
        while ((window == nullptr || frames < 5) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
        ASSERT_NE(window, nullptr);
        const HWND launcher = window;
        auto framesDuring = [&](auto duration) {
            const int before = frames;
            std::this_thread::sleep_for(duration);
            return frames - before;
        };
        // Seconds until `count` more frames have been drawn after `act` (at most 5).
        auto secondsUntilFrames = [&](int count, auto act) {
            const int before = frames;
            const auto start = Clock::now();
            act();
            while (frames < before + count && Clock::now() < start + 5s) std::this_thread::sleep_for(1ms);
            return std::chrono::duration<double>(Clock::now() - start).count();
        };

        const int visible = framesDuring(1s);
        EXPECT_LE(visible, 62) << "no more than the monitor's 60 Hz";
        EXPECT_GE(visible, 20);

        ShowWindowAsync(launcher, SW_MINIMIZE);
        std::this_thread::sleep_for(300ms);
        const double cpuBefore = processSeconds();
        EXPECT_EQ(framesDuring(1s), 0) << "minimised";
        EXPECT_LT(processSeconds() - cpuBefore, 0.05) << "asleep while minimised";
        EXPECT_LT(secondsUntilFrames(1, [&] { ShowWindowAsync(launcher, SW_RESTORE); }), 0.5)
            << "the restore is drawn at once";
        std::this_thread::sleep_for(200ms);

        // Another program's window in front.
        const HWND other = CreateWindowExW(0, L"STATIC", L"Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                           320, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(other, nullptr);
        SetForegroundWindow(other);
        std::this_thread::sleep_for(300ms);
        const int unfocused = framesDuring(1s);
        EXPECT_LE(unfocused, 11) << "without the focus";
        EXPECT_GE(unfocused, 5);
        const auto focusBack = Clock::now();
        EXPECT_LT(secondsUntilFrames(10, [&] { SetForegroundWindow(launcher); }), 0.6)
            << "the full rate with the focus back";

        std::this_thread::sleep_until(focusBack + idleTime + 300ms);
        const double idleCpuBefore = processSeconds();
        EXPECT_EQ(framesDuring(1s), 0) << "idle";
        EXPECT_LT(processSeconds() - idleCpuBefore, 0.05) << "asleep while idle";
        EXPECT_LT(secondsUntilFrames(1, [&] { PostMessageW(launcher, WM_KEYDOWN, VK_SHIFT, 1); }), 0.5)
            << "any key ends the idle time";

        // Ended from the next frame: closing a window under Wine without a window manager takes seconds.
        finished = true;
    });
    auto ran = opengl::Run([&](Context&) { window = FindWindowW(L"windowClass", L"Marrowlume"); },
                           [&](Context& gl, int, int, ActiveInputs*) {
                               // A colour of its own for each frame.
                               const int frame = ++frames;
                               gl.ClearColor(float(frame % 7) / 7, float(frame % 5) / 5, 0.5f, 1);
                               gl.Clear(0x4000);  // GL_COLOR_BUFFER_BIT
                               return !finished;
                           },
                           [](Context&) {});
    user.join();
    ASSERT_TRUE(ran) << ran.error().message();
}

}  // namespace
