// Frames per second of each background, and of the whole launcher frame (background and a grid of 200
// icons, a screen of them drawn), on the real window. Run it on a display, e.g. tests/opengl/with_xvfb.sh build/release/bench/background_fps.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "instant_icons.hpp"
#include "launcher/launcher.hpp"
#include "opengl/context.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// One background's tally. The clock starts after the case's first frame, which is not counted;
// each later frame adds one and rewrites the elapsed time, so the rate covers the counted frames
// alone.
struct Measurement {
    int frames = 0;
    Clock::time_point start;
    double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0, which ends each case at its first counted frame.
    const double secondsPerCase = argc > 1 ? std::atof(argv[1]) : 10.0;
    constexpr int itemCount = 200;
    benchicons::instantIcons icons;
    std::vector<std::string> gameNames(itemCount, "A game");
    auto games = std::make_shared<launcher::GridList>();
    std::vector<std::string> keys;
    // The keys are all made before an entry is given one, so the vector no longer grows and moves
    // them.
    for (int i = 0; i < itemCount; ++i) keys.push_back(std::to_string(i));
    for (int i = 0; i < itemCount; ++i) games->entries.push_back({nullptr, nullptr, gameNames[std::size_t(i)], keys[std::size_t(i)]});
    games->index();
    launcher::launcher driver(games, nullptr, icons, false, stdout);
    // Passed every frame in place of the window's own inputs, so key presses during a run do not
    // reach the grid.
    opengl::ActiveInputs none;
    std::vector<Measurement> results(2);
    int current = 0;
    bool warmedUp = false;
    auto ran = opengl::Run(
        [&](opengl::Context& gl) {
            driver.Started(gl);
            fmt::print("renderer: {}\n", gl.GetString(0x1F01));
        },
        [&](opengl::Context& gl, int width, int height, opengl::ActiveInputs*) {
            driver.FrameRequested(gl, width, height, &none);
            if (!warmedUp) {  // the first frame takes the icons in and compiles lazily
                warmedUp = true;
                results[current].start = Clock::now();
                return true;
            }
            Measurement& m = results[current];
            ++m.frames;
            m.seconds = std::chrono::duration<double>(Clock::now() - m.start).count();
            // The limit is checked between frames, so a case runs slightly over it; the measured
            // time is what the rate divides by.
            if (m.seconds < secondsPerCase) return true;
            // With two results, the first case moves the index from 0 to 1 and goes on; the second
            // makes it 2 and ends the run.
            if (++current == int(results.size())) return false;
            if (auto next = driver.background->NextShader(0); !next) {
                fmt::print(stderr, "background_fps: {}\n", next.error());
                return false;
            }
            // The new background's first frame is left out too, and restarts the clock.
            warmedUp = false;
            return true;
        },
        [](opengl::Context&) {});
    if (!ran) {
        fmt::print("{}\n", ran.error());
        return 1;
    }
    const char* names[] = {"outline", "bands"};
    for (int i = 0; i < 2; ++i) {
        // 600 frames in 10.0 s print as 60.00.
        fmt::print("{:8} background + {} icons at 1920x1080: {:.2f} frames per second ({} frames in {:.1f} s)\n",
                   names[i], itemCount, results[i].frames / results[i].seconds, results[i].frames,
                   results[i].seconds);
    }
    return 0;
}
