// Linked into the program for bench/frame_pacing.py only: the idle time comes from MARROWLUME_IDLE_SECONDS, so
// that the benchmark need not wait 10 minutes. The program itself has no such setting.
#include <chrono>
#include <cstdlib>

#include "opengl/context.hpp"

namespace {

const bool idleTimeSet = [] {
    const char* seconds = std::getenv("MARROWLUME_IDLE_SECONDS");
    if (seconds == nullptr) return false;
    opengl::SetIdleTimeForTests(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(std::atof(seconds))));
    return true;
}();

}  // namespace
