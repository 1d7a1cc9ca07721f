// Frames per second of each background, and of the whole launcher frame (background and a grid of 200
// icons, a screen of them drawn), on the real window. Run it on a display, e.g. tests/opengl/with_xvfb.sh build/release/bench/background_fps.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "launcher/launcher.hpp"
#include "opengl/context.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Answers every icon at once with the same dark tile.
class darkIcons final : public launcher::IconSource {
public:
    void want(std::span<const launcher::IconRequest> requests) override {
        for (const auto& request : requests) ready.push_back(request.ticket);
    }
    bool take(launcher::IconAnswer& answer) override {
        if (ready.empty()) return false;
        answer = {ready.back(), launcher::IconKind::Icon, tile, 0};
        ready.pop_back();
        return true;
    }
    void done(const launcher::IconAnswer&) override {}
    bool waitForAnswer(std::chrono::steady_clock::time_point) override { return !ready.empty(); }

private:
    std::vector<std::uint64_t> ready;
    std::vector<std::uint8_t> tile = std::vector<std::uint8_t>(262144, 30);
};

struct Measurement {
    int frames = 0;
    Clock::time_point start;
    double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const double secondsPerCase = argc > 1 ? std::atof(argv[1]) : 10.0;
    constexpr int itemCount = 200;
    darkIcons icons;
    std::vector<std::string> gameNames(itemCount, "A game");
    auto games = std::make_shared<launcher::GridList>();
    std::vector<std::string> keys;
    for (int i = 0; i < itemCount; ++i) keys.push_back(std::to_string(i));
    for (int i = 0; i < itemCount; ++i) games->entries.push_back({nullptr, nullptr, gameNames[std::size_t(i)], keys[std::size_t(i)]});
    games->index();
    launcher::launcher driver(games, nullptr, icons, false, stdout);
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
            if (m.seconds < secondsPerCase) return true;
            if (++current == int(results.size())) return false;
            driver.background->NextShader(0);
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
        fmt::print("{:8} background + {} icons at 1920x1080: {:.2f} frames per second ({} frames in {:.1f} s)\n",
                   names[i], itemCount, results[i].frames / results[i].seconds, results[i].frames,
                   results[i].seconds);
    }
    return 0;
}
