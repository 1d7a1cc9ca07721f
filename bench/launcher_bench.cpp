// The launcher's costs.
//  - BM_Frame: CPU time of one frame of the driver (actions, layout, animation, vertex update) for 256 icons,
//    drawing into a recording context that only counts the GL calls. "caption" 0: unnamed items, no caption;
//    1: named items, the caption drawn and the selection still; 2: the selection moves every second frame, so
//    the caption's text is laid out, rasterised and uploaded for each move.
//  - BM_FirstFrame: wall time from starting the program to its first frame on the screen, with 0 and 200
//    icons in the icon store. Needs a display (run under tests/opengl/with_xvfb.sh) and a free port 1122;
//    the screen is watched through the X server until the window's first frame shows.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/files.hpp"
#include "bitmap/codec.hpp"
#include "launcher/launcher.hpp"
#include "support/recording_context.hpp"

// Last: Xlib defines macros (Status, None) that clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

void BM_Frame(benchmark::State& state) {
    constexpr int itemCount = 256;
    testsupport::RecordingContext gl;
    launcher::ImageChannel channel;
    const int caption = int(state.range(1));
    std::vector<std::string> names(itemCount);
    if (caption != 0) {
        for (int i = 0; i < itemCount; ++i) names[std::size_t(i)] = fmt::format("The Game Number {} of the Bench", i);
    }
    launcher::launcher driver(names, channel, false, stdout);
    driver.Started(gl);
    std::thread feeder([&] {
        for (int i = 0; i < itemCount; ++i) channel.send({i, {}, ""});
    });
    opengl::ActiveInputs inputs;
    while (driver.frameNumber == 0) driver.FrameRequested(gl, 1920, 1080, &inputs);  // every icon in
    feeder.join();
    gl.recording = false;
    const bool resizing = state.range(0) != 0;
    int frame = 0;
    for (auto _ : state) {
        // Held size inputs run a layout pass every frame; alternate so that the size stays within its limits.
        inputs.AlternateUp = resizing && (frame / 30) % 2 == 0;
        inputs.AlternateDown = resizing && (frame / 30) % 2 == 1;
        inputs.Right = caption == 2 && frame % 4 == 0;
        inputs.Left = caption == 2 && frame % 4 == 2;
        driver.FrameRequested(gl, 1920, 1080, &inputs);
        ++frame;
    }
    state.counters["gl_calls_per_frame"] = double(gl.callCount) / double(frame);
}
BENCHMARK(BM_Frame)->ArgNames({"resizing", "caption"})->ArgsProduct({{0, 1}, {0, 1, 2}});

// A home with `icons` identified installations whose icons are already in the icon store.
std::string prepareHome(int icons) {
    const std::string root = (std::filesystem::temp_directory_path() / ("launcher_bench_" + std::to_string(icons))).string();
    std::filesystem::remove_all(root);
    const std::string state = root + "/home/.marrowlume";
    (void)base::createDirectories(state + "/icons");
    std::string games;
    for (int i = 0; i < icons; ++i) {
        const std::string name = "game" + std::to_string(i);
        (void)base::createDirectories(root + "/games/" + name);
        (void)base::writeFile(root + "/games/" + name + "/" + name + ".exe", "x");
        const std::string region = fmt::format("{:032x}_0_0_64_64", i + 1);
        bitmap::RGBAPicture icon = bitmap::RGBAPicture::make(256, 256);
        for (std::size_t p = 0; p < icon.pixels.size(); p += 4) {
            icon.pixels[p] = std::uint8_t(i * 37);
            icon.pixels[p + 1] = std::uint8_t(p / 1024);
            icon.pixels[p + 2] = std::uint8_t(255 - i);
            icon.pixels[p + 3] = 255;
        }
        (void)base::writeFile(state + "/icons/" + region, *bitmap::Encode(icon, "png"));
        games += fmt::format("{0}\n{0}.exe\n{0}.exe\n{1}\nhttp://127.0.0.1:9/{0}.png\n", name, region);
    }
    (void)base::writeFile(state + "/games.txt", games);
    (void)base::writeFile(state + "/settings.txt", root + "/games/*\n");
    return root + "/home";
}

// Whether any pixel of the screen's middle row is lit.
bool rowLit(Display* display) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 540, 1920, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool lit = false;
    for (int x = 0; x < 1920 && !lit; ++x) lit = (XGetPixel(image, x, 0) & 0xF0F0F0) != 0;
    XDestroyImage(image);
    return lit;
}

void BM_FirstFrame(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no display: run it under tests/opengl/with_xvfb.sh");
        return;
    }
    const std::string home = prepareHome(int(state.range(0)));
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!std::string_view(*e).starts_with("HOME=")) variables.emplace_back(*e);
    }
    variables.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = MARROWLUME_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    for (auto _ : state) {
        while (rowLit(display)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        bool shown = false;
        while (!(shown = rowLit(display))) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) break;  // it ended: port 1122 taken?
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const auto shownAt = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (!shown) {
            state.SkipWithError("the program ended before showing a frame");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(shownAt - start).count());
    }
    posix_spawn_file_actions_destroy(&actions);
    XCloseDisplay(display);
    std::filesystem::remove_all(std::filesystem::path(home).parent_path());
}
BENCHMARK(BM_FirstFrame)->ArgName("icons")->Arg(0)->Arg(200)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
