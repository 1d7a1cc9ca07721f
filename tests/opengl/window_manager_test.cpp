// The frame loop under a window manager (openbox on Xvfb), acted on through the X server as a user would:
// minimised, restored, without the focus and back, and idle, counted in frames (each one a swap).
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <sys/resource.h>

#include <atomic>
#include <string>
#include <thread>

#include "opengl/context.hpp"
#include "window_states.hpp"
#include "x11_support.hpp"

// GLFW's X11 window handle (an XID); declared here to keep the X headers out.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace {

using opengl::ActiveInputs;
using opengl::Context;

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(WindowManager, MinimisedOrIdleNothingIsDrawnWithoutTheFocusTenFramesASecondAndAReturnDrawsAtOnce) {
    opengl::SetIdleTimeForTests(testsupport::windowStatesIdleTime);
    testsupport::frameCounter counter;
    std::atomic<unsigned long> window{0};
    std::thread user([&] {
        testsupport::X11 x;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((window == 0 || counter.frames < 5) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (window == 0) {
            ADD_FAILURE() << "no window";
            counter.finished = true;
            return;
        }
        const std::string id = std::to_string(window);
        testsupport::windowActions act;
        act.minimise = [&] { EXPECT_TRUE(testsupport::xdotool({"windowminimize", id})); };
        act.restore = act.focusLauncher = [&] { EXPECT_TRUE(testsupport::xdotool({"windowactivate", id})); };
        act.showAnotherWindow = [&] { x.openWindow(40, 40, 320, 200); };  // the window manager gives it the focus
        act.pressAKey = [] { EXPECT_TRUE(testsupport::xdotool({"key", "shift"})); };
        act.processSeconds = processSeconds;
        act.screen = [&] {
            std::string bytes;
            for (const auto& p : x.grab(900, 500, 200, 200)) bytes += {char(p.r), char(p.g), char(p.b)};
            return bytes;
        };
        testsupport::checkWindowStates(counter, act);
    });
    auto ran = opengl::Run([&](Context&) { window = glfwGetX11Window(glfwGetCurrentContext()); },
                           [&](Context& gl, int, int, ActiveInputs*) { return counter.draw(gl); }, [](Context&) {});
    user.join();
    ASSERT_TRUE(ran) << ran.error().message();
}

}  // namespace
