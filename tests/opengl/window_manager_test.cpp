// The frame loop under a window manager (openbox on Xvfb), driven through the X server as a user would:
// minimised, restored, without the focus and back, and idle, counted in frames (each one a swap).
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "opengl/context.hpp"
#include "x11_support.hpp"

// GLFW's X11 window handle (an XID); declared here to keep the X headers out.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace {

using Clock = std::chrono::steady_clock;
using opengl::ActiveInputs;
using opengl::Context;
using namespace std::chrono_literals;

// CPU time of this process (every thread, Mesa's too), in seconds.
double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(WindowManager, MinimisedOrIdleNothingIsDrawnWithoutTheFocusTenFramesASecondAndAReturnDrawsAtOnce) {
    constexpr auto idleTime = 2500ms;
    opengl::SetIdleTimeForTests(idleTime);
    std::atomic<int> frames{0};
    std::atomic<unsigned long> window{0};

    std::thread user([&] {
        testsupport::X11 x;
        const auto deadline = Clock::now() + 30s;
        while ((window == 0 || frames < 5) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
        ASSERT_NE(window, 0u);
        const std::string id = std::to_string(window);
        auto framesDuring = [&](auto duration) {
            const int before = frames;
            std::this_thread::sleep_for(duration);
            return frames - before;
        };
        // Seconds until `count` more frames have been drawn (at most 5).
        auto secondsUntilFrames = [&](int count, const std::vector<std::string>& command) {
            const int before = frames;
            const auto start = Clock::now();
            EXPECT_TRUE(testsupport::xdotool(command));
            while (frames < before + count && Clock::now() < start + 5s) std::this_thread::sleep_for(1ms);
            return std::chrono::duration<double>(Clock::now() - start).count();
        };

        const int visible = framesDuring(1s);
        EXPECT_LE(visible, 62) << "no more than the monitor's 60 Hz";
        EXPECT_GE(visible, 20);

        EXPECT_TRUE(testsupport::xdotool({"windowminimize", id}));
        std::this_thread::sleep_for(300ms);
        const double cpuBefore = processSeconds();
        EXPECT_EQ(framesDuring(1s), 0) << "minimised";
        EXPECT_LT(processSeconds() - cpuBefore, 0.03) << "asleep while minimised";
        EXPECT_LT(secondsUntilFrames(1, {"windowactivate", id}), 0.5) << "the restore is drawn at once";

        const unsigned long other = x.openWindow(40, 40, 320, 200);
        std::this_thread::sleep_for(300ms);
        const int unfocused = framesDuring(1s);
        EXPECT_LE(unfocused, 11) << "without the focus";
        EXPECT_GE(unfocused, 5);
        const auto focusBack = Clock::now();
        EXPECT_LT(secondsUntilFrames(10, {"windowactivate", id}), 0.6) << "the full rate with the focus back";
        (void)other;

        // No input since the focus came back: once the idle time has passed, nothing changes on the screen.
        std::this_thread::sleep_until(focusBack + idleTime + 300ms);
        const auto still = x.grab(900, 500, 200, 200);
        const double idleCpuBefore = processSeconds();
        EXPECT_EQ(framesDuring(1s), 0) << "idle";
        EXPECT_LT(processSeconds() - idleCpuBefore, 0.03) << "asleep while idle";
        const auto later = x.grab(900, 500, 200, 200);
        EXPECT_TRUE(still.size() == later.size() &&
                    std::equal(still.begin(), still.end(), later.begin(), [](auto a, auto b) {
                        return a.r == b.r && a.g == b.g && a.b == b.b;
                    }))
            << "the last frame stays";
        EXPECT_LT(secondsUntilFrames(1, {"key", "shift"}), 0.5) << "any key ends the idle time";

        x.closeWindow(window);
    });
    auto ran = opengl::Run([&](Context&) { window = glfwGetX11Window(glfwGetCurrentContext()); },
                           [&](Context& gl, int, int, ActiveInputs*) {
                               // A colour of its own for each frame, so that every frame drawn shows.
                               const int frame = ++frames;
                               gl.ClearColor(float(frame % 7) / 7, float(frame % 5) / 5, 0.5f, 1);
                               gl.Clear(0x4000);  // GL_COLOR_BUFFER_BIT
                               return true;
                           },
                           [](Context&) {});
    user.join();
    ASSERT_TRUE(ran) << ran.error().message();
}

}  // namespace
