// The Windows frame loop under Wine, minimised, restored, without the focus and back, and idle, counted in frames
// (each one a swap). A second thread acts on the window through the system, as the task bar or another program
// would. The window class is registered once per process: one Run.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "opengl/context.hpp"
#include "window_states.hpp"

namespace {

using opengl::ActiveInputs;
using opengl::Context;

double processSeconds() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto seconds = [](FILETIME t) { return double((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; };
    return seconds(kernel) + seconds(user);
}

TEST(WindowsWindowState, MinimisedOrIdleNothingIsDrawnWithoutTheFocusTenFramesASecondAndAReturnDrawsAtOnce) {
    opengl::SetIdleTimeForTests(testsupport::windowStatesIdleTime);
    testsupport::frameCounter counter;
    std::atomic<HWND> window{nullptr};
    std::thread user([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((window == nullptr || counter.frames < 5) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (window == nullptr) {
            ADD_FAILURE() << "no window";
            counter.finished = true;
            return;
        }
        const HWND launcher = window;
        testsupport::windowActions act;
        act.minimise = [&] { ShowWindowAsync(launcher, SW_MINIMIZE); };
        act.restore = [&] { ShowWindowAsync(launcher, SW_RESTORE); };
        act.showAnotherWindow = [] {
            const HWND other = CreateWindowExW(0, L"STATIC", L"Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                               40, 320, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            EXPECT_NE(other, nullptr);
            SetForegroundWindow(other);
        };
        act.focusLauncher = [&] { SetForegroundWindow(launcher); };
        act.pressAKey = [&] { PostMessageW(launcher, WM_KEYDOWN, VK_SHIFT, 1); };
        act.processSeconds = processSeconds;
        act.screen = [] { return std::string(); };  // Wine's desktop is not read back here
        // The other window stays: closing a window under Wine without a window manager takes seconds.
        testsupport::checkWindowStates(counter, act);
    });
    auto ran = opengl::Run([&](Context&) { window = FindWindowW(L"windowClass", L"Marrowlume"); },
                           [&](Context& gl, int, int, ActiveInputs*) { return counter.draw(gl); }, [](Context&) {});
    user.join();
    ASSERT_TRUE(ran) << ran.error().message();
}

}  // namespace
