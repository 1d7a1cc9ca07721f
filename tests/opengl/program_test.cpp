// The whole normal run under Xvfb: caches, the administration service, the icon feeder and the launcher window,
// driven through the X server like a user would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "bitmap/codec.hpp"
#include "bitmap/compare.hpp"
#include "support/fake_http_server.hpp"
#include "support/http_client.hpp"
#include "support/pictures.hpp"
#include "support/temporary.hpp"
#include "webresource/remotestore.hpp"
#include "x11_support.hpp"

extern char** environ;

namespace {

using testsupport::RGB;
using Clock = std::chrono::steady_clock;

bitmap::RGBAPicture filled(int width, int height, RGB color) {
    bitmap::RGBAPicture picture = bitmap::RGBAPicture::make(width, height);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        picture.pixels[i] = std::uint8_t(color.r);
        picture.pixels[i + 1] = std::uint8_t(color.g);
        picture.pixels[i + 2] = std::uint8_t(color.b);
        picture.pixels[i + 3] = 255;
    }
    return picture;
}

// The program, started with its own home and its standard output collected.
class Program {
public:
    explicit Program(const std::string& home, bool withDisplay = true) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string_view(*e).starts_with("HOME=")) continue;
            if (!withDisplay && std::string_view(*e).starts_with("DISPLAY=")) continue;
            variables.emplace_back(*e);
        }
        variables.push_back("HOME=" + home);
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string path = MARROWLUME_PROGRAM;
        char* argv[] = {path.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        output_ = fds[0];
        ::fcntl(output_, F_SETFL, O_NONBLOCK);
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }
    // Waits for the process to end; its wait status, or -1 on time-out.
    int wait(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            drain();
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                drain();
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    bool running() {
        drain();
        return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
    }
    const std::string& printed() {
        drain();
        return printed_;
    }

private:
    void drain() {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(output_, buffer, sizeof buffer)) > 0) printed_.append(buffer, std::size_t(n));
    }
    pid_t pid_ = -1;
    int output_ = -1;
    std::string printed_;
};

RGB average(const std::vector<RGB>& pixels) {
    long r = 0, g = 0, b = 0;
    for (const RGB& p : pixels) r += p.r, g += p.g, b += p.b;
    const long n = long(std::max<std::size_t>(pixels.size(), 1));
    return {int(r / n), int(g / n), int(b / n)};
}

// The share of pixels in the band below the grid whose brightest channel is below 64.
double darkShare(testsupport::X11& x) {
    const auto pixels = x.grab(0, 640, 1920, 400);
    std::size_t dark = 0;
    for (const RGB& p : pixels) dark += std::max({p.r, p.g, p.b}) < 64;
    return double(dark) / double(pixels.size());
}

// Whether `drawn` is `icon` at 80 % over some background: each channel within [0.8 c, 0.8 c + 0.2 x 255].
bool blendedOver(RGB drawn, RGB icon) {
    auto within = [](int d, int c) { return d >= 0.8 * c - 3 && d <= 0.8 * c + 51 + 3; };
    return within(drawn.r, icon.r) && within(drawn.g, icon.g) && within(drawn.b, icon.b);
}

TEST(NormalRun, ShowsTheIdentifiedGamesSwitchesBackgroundsWithTabAndEndsWhenClosed) {
    const RGB red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    testsupport::TemporaryDirectory home, games;
    const std::string state = home.path() + "/.marrowlume";
    for (const char* name : {"a-game/a.exe", "b-game/b.exe", "c-game/c.exe"}) {
        testsupport::writeTestFile(games.file(name), "x");
    }
    testsupport::writeTestFile(state + "/settings.txt", games.path() + "/*\n");

    // Two icons already made, as after an earlier run; the third comes from a picture on a fake host.
    const std::string idA(32, 'a'), idB(32, 'b');
    testsupport::writeTestFile(state + "/icons/" + idA + "_0_0_32_32",
                               testsupport::encodePicture(filled(256, 256, red), "png"));
    testsupport::writeTestFile(state + "/icons/" + idB + "_0_0_32_32",
                               testsupport::encodePicture(filled(256, 256, green), "png"));
    // The picture: a blue square on the left, a pattern on the right that gives it a hash of its own.
    bitmap::RGBAPicture picture = filled(64, 32, blue);
    for (int y = 0; y < 32; ++y) {
        for (int x = 32; x < 64; ++x) {
            std::uint8_t* p = picture.pixels.data() + y * picture.stride + x * 4;
            p[0] = p[1] = p[2] = std::uint8_t((x * 7 + y * 13) % 256);
        }
    }
    const std::string png = testsupport::encodePicture(picture, "png");
    auto decoded = bitmap::Decode(png);
    ASSERT_TRUE(decoded);
    const std::string idC = webresource::encodeID(bitmap::ComputeHash(*decoded));
    testsupport::FakeHttpServer host;
    host.serve("/c.png", testsupport::FakeResponse{200, png, "image/png", {}, false, {}});
    testsupport::writeTestFile(state + "/games.txt",
                               "Alpha\na.exe\na.exe\n" + idA + "_0_0_32_32\nhttp://127.0.0.1:9/a.png\n" +
                                   "Beta\nb.exe\nb.exe\n" + idB + "_0_0_32_32\nhttp://127.0.0.1:9/b.png\n" +
                                   "Gamma\nc.exe\nc.exe\n" + idC + "_0_0_32_32\n" + host.url("/c.png") + "\n");

    Program program(home.path());
    testsupport::X11 x;
    const unsigned long window = x.findWindow("Marrowlume", 120);
    ASSERT_NE(window, 0u) << program.printed();

    // The three icons in the first row, in the collection's order: each at 80 % over the background.
    // Centres: x = 168 + k x 316.8 pixels; y = 168 pixels (the first row's top margin equals the side margin).
    std::vector<RGB> cells;
    const auto iconsDeadline = Clock::now() + std::chrono::seconds(120);
    auto iconsShown = [&] {
        cells.clear();
        for (int k = 0; k < 3; ++k) cells.push_back(average(x.grab(int(168 + k * 316.8) - 4, 168 - 4, 9, 9)));
        for (const RGB& icon : {red, green, blue}) {
            if (std::none_of(cells.begin(), cells.end(), [&](RGB c) { return blendedOver(c, icon); })) return false;
        }
        return true;
    };
    while (!iconsShown() && Clock::now() < iconsDeadline && program.running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(iconsShown()) << "cells: (" << cells[0].r << "," << cells[0].g << "," << cells[0].b << ") ("
                              << cells[1].r << "," << cells[1].g << "," << cells[1].b << ") (" << cells[2].r << ","
                              << cells[2].g << "," << cells[2].b << ")\n"
                              << program.printed();
    EXPECT_EQ(host.hits("/c.png"), 1);
    EXPECT_EQ(testsupport::readTestFile(state + "/icons/" + idC + "_0_0_32_32").substr(1, 3), "PNG");

    // The panel answers while the launcher runs.
    testsupport::HttpCall call;
    call.method = "GET";
    call.target = "/";
    call.host = "localhost:1122";
    EXPECT_EQ(testsupport::httpRequest(1122, call).status, 200);

    // The outline background leaves most of the screen dark; Tab switches to the colour bands.
    const double before = darkShare(x);
    EXPECT_GT(before, 0.6);
    ASSERT_TRUE(testsupport::xdotool({"key", "Tab"}));
    double after = before;
    const auto switchDeadline = Clock::now() + std::chrono::seconds(60);
    while ((after = darkShare(x)) > 0.3 && Clock::now() < switchDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_LT(after, 0.3) << "before " << before;

    // Escape does nothing; the window system's close command ends the run.
    ASSERT_TRUE(testsupport::xdotool({"key", "Escape"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program.running());
    x.closeWindow(window);
    const int status = program.wait(60);
    ASSERT_NE(status, -1) << "still running after the close command";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(program.printed().find("couldn't"), std::string::npos) << program.printed();
}

TEST(NormalRun, ASecondStartSaysItIsRunningAndLeavesTheFirstServing) {
    testsupport::TemporaryDirectory home;
    Program first(home.path());
    testsupport::X11 x;
    const unsigned long window = x.findWindow("Marrowlume", 120);
    ASSERT_NE(window, 0u) << first.printed();

    Program second(home.path());
    const int status = second.wait(60);
    ASSERT_NE(status, -1) << "the second start still runs";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(second.printed(), "Marrowlume is already running\n");

    EXPECT_TRUE(first.running());
    testsupport::HttpCall call;
    call.method = "GET";
    call.target = "/";
    call.host = "localhost:1122";
    EXPECT_EQ(testsupport::httpRequest(1122, call).status, 200);
    x.closeWindow(window);
    EXPECT_NE(first.wait(60), -1);
}

TEST(NormalRun, WithoutADisplayPrintsTheNestedFailureAndExitsWithZero) {
    testsupport::TemporaryDirectory home;
    Program program(home.path(), false);
    const int status = program.wait(60);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(program.printed().starts_with("run couldn't start the launcher (run couldn't start OpenGL (Start "
                                              "couldn't run OpenGL (run couldn't create window ("))
        << program.printed();
    EXPECT_EQ(std::count(program.printed().begin(), program.printed().end(), '\n'), 1);
}

}  // namespace
