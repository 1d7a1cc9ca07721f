// The whole normal run under Xvfb: caches, the administration service, the icon feeder and the launcher window,
// driven through the X server like a user would.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "bitmap/codec.hpp"
#include "bitmap/compare.hpp"
#include "launcher/caption.hpp"
#include "launcher/text/text.hpp"
#include "opengl/context.hpp"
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
        // The program built otherwise for a test (the short idle time), where one is named.
        const char* other = std::getenv("MARROWLUME_TEST_PROGRAM");
        std::string path = other != nullptr ? other : MARROWLUME_PROGRAM;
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
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = -1;  // reaped: its number may go to another process
        return false;
    }
    const std::string& printed() {
        drain();
        return printed_;
    }
    // Its resident set now, in MiB.
    long residentMiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
        }
        return -1;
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

// A picture of its own, encoded, and its identifier.
struct TestPicture {
    std::string png;
    std::string id;
};

// The PNG with an ancillary chunk of its own of `size` bytes after its header: the same picture, larger.
std::string withPrivateChunk(const std::string& png, size_t size) {
    const std::string type = "prVt";
    const std::string data(size, 'p');
    std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    const auto bigEndian = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    constexpr size_t afterHeader = 8 + 25;  // the signature and IHDR
    return png.substr(0, afterHeader) + bigEndian(static_cast<std::uint32_t>(size)) + type + data + bigEndian(crc) +
           png.substr(afterHeader);
}

TestPicture colouredPicture(RGB colour, int pattern) {
    bitmap::RGBAPicture picture = filled(64, 32, colour);
    for (int y = 0; y < 32; ++y) {
        for (int x = 32; x < 64; ++x) {
            std::uint8_t* p = picture.pixels.data() + y * picture.stride + x * 4;
            p[0] = p[1] = p[2] = std::uint8_t((x * pattern + y * 13) % 256);
        }
    }
    TestPicture made{testsupport::encodePicture(picture, "png"), ""};
    made.id = webresource::encodeID(bitmap::ComputeHash(*bitmap::Decode(made.png)));
    return made;
}

TEST(NormalRun, BadPictureHostsNeverHoldTheGridAndTheirFailuresAreRemembered) {
    const RGB red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, tile{64, 67, 76};
    testsupport::TemporaryDirectory home, games;
    const std::string state = home.path() + "/.marrowlume";
    const char* names[] = {"A Stored", "B Delayed", "C Silent", "D Halfway", "E Wrong", "F Missing", "G Trickling"};
    for (int k = 0; k < 7; ++k) testsupport::writeTestFile(games.file(std::string(names[k]) + "/game" + std::to_string(k) + ".exe"), "x");
    testsupport::writeTestFile(state + "/settings.txt", games.path() + "/*\n");

    // A's icon was made in an earlier run; the others come from hosts that answer late, never, in part, with
    // another picture, not at all, and slowly but steadily (for longer than the grid waits).
    const TestPicture a = colouredPicture(red, 7), b = colouredPicture(green, 5), c = colouredPicture(blue, 3),
                      d = colouredPicture(blue, 15), e = colouredPicture(blue, 21), f = colouredPicture(blue, 27),
                      other = colouredPicture(green, 11), g = colouredPicture(blue, 9);
    testsupport::writeTestFile(state + "/icons/" + a.id + "_0_0_32_32", testsupport::encodePicture(filled(256, 256, red), "png"));
    testsupport::FakeHttpServer quick, slow;
    using Response = testsupport::FakeResponse;
    quick.serve("/b.png", Response{200, b.png, "image/png", {}, false, {}, std::chrono::milliseconds(1000)});
    quick.serve("/e.png", Response{200, other.png, "image/png", {}, false, {}});
    slow.serve("/c.png", Response{200, c.png, "image/png", {}, false, Response::Stall::BeforeHeaders});
    slow.serve("/d.png", Response{200, d.png, "image/png", {}, false, Response::Stall::InBody});
    // 10 pieces: about 25 s, never 10 s silent and above the least rate (a private chunk makes it 40 KiB).
    Response trickling{200, withPrivateChunk(g.png, 40 << 10), "image/png", {}, false, {}};
    trickling.trickle = std::chrono::milliseconds(2500);
    quick.serve("/g.png", trickling);
    const std::string definitions[][3] = {
        {a.id, "http://127.0.0.1:9/a.png", "A Stored"}, {b.id, quick.url("/b.png"), "B Delayed"},
        {c.id, slow.url("/c.png"), "C Silent"},        {d.id, slow.url("/d.png"), "D Halfway"},
        {e.id, quick.url("/e.png"), "E Wrong"},        {f.id, quick.url("/f.png"), "F Missing"},
        {g.id, quick.url("/g.png"), "G Trickling"},
    };
    std::string list;
    for (int k = 0; k < 7; ++k) {
        const std::string exe = "game" + std::to_string(k) + ".exe";
        list += definitions[k][2] + "\n" + exe + "\n" + exe + "\n" + definitions[k][0] + "_0_0_32_32\n" + definitions[k][1] + "\n";
    }
    testsupport::writeTestFile(state + "/games.txt", list);

    // Item k's centre on a 1920-wide screen: rows of six, 316.8 pixels apart, from 168 at the sides and top.
    testsupport::X11 x;
    auto cell = [&](int k) { return average(x.grab(int(168 + (k % 6) * 316.8) - 4, int(168 + (k / 6) * 316.8) - 4, 9, 9)); };
    // A tile's colour away from its text: near its top left corner.
    auto tileCorner = [&](int k) {
        return average(x.grab(int(168 + (k % 6) * 316.8) - 80, int(168 + (k / 6) * 316.8) - 80, 5, 5));
    };
    auto waitFor = [&](Program& program, auto condition, double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!condition() && Clock::now() < deadline && program.running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return condition();
    };
    // Every failed item shows its tile.
    auto expectFailedTiles = [&] {
        for (int k : {2, 3, 4, 5}) {
            const RGB corner = tileCorner(k);
            EXPECT_TRUE(blendedOver(corner, tile)) << names[k] << ": " << corner.r << "," << corner.g << "," << corner.b;
        }
    };
    const int asked[] = {quick.hits("/b.png"), slow.hits("/c.png"), slow.hits("/d.png"), quick.hits("/e.png"),
                         quick.hits("/f.png"), quick.hits("/g.png")};
    {
        Program program(home.path());
        const unsigned long window = x.findWindow("Marrowlume", 120);
        ASSERT_NE(window, 0u) << program.printed();
        // The grid shows with the stored icon while the slow host is still sending: its item says it is loading
        // (once the items have flown to their places).
        ASSERT_TRUE(waitFor(program, [&] { return blendedOver(cell(0), red); }, 120)) << program.printed();
        EXPECT_TRUE(waitFor(program, [&] { return blendedOver(tileCorner(6), tile) && !blendedOver(cell(6), blue); }, 10))
            << "the grid waited for the slow host";
        // The late icon takes its place; every failure shows its tile.
        EXPECT_TRUE(waitFor(program, [&] { return blendedOver(cell(6), blue); }, 120));
        EXPECT_TRUE(blendedOver(cell(1), green));
        expectFailedTiles();
        x.closeWindow(window);
        ASSERT_NE(program.wait(60), -1);
    }
    EXPECT_EQ(quick.hits("/g.png"), asked[5] + 1);
    const std::string records = testsupport::readTestFile(state + "/images/.unavailable.txt");
    for (const char* path : {"/c.png", "/d.png", "/e.png", "/f.png"}) {
        EXPECT_NE(records.find((path[1] == 'c' || path[1] == 'd' ? slow : quick).url(path)), std::string::npos) << records;
    }

    // The next start asks none of the failed addresses again and shows the grid at once with the same tiles.
    {
        Program program(home.path());
        const unsigned long window = x.findWindow("Marrowlume", 120);
        ASSERT_NE(window, 0u) << program.printed();
        auto allInPlace = [&] {
            const int failed[] = {2, 3, 4, 5};
            return blendedOver(cell(0), red) && blendedOver(cell(1), green) && blendedOver(cell(6), blue) &&
                   std::all_of(std::begin(failed), std::end(failed), [&](int k) { return blendedOver(tileCorner(k), tile); });
        };
        EXPECT_TRUE(waitFor(program, allInPlace, 120));
        expectFailedTiles();
        x.closeWindow(window);
        ASSERT_NE(program.wait(60), -1);
    }
    EXPECT_EQ(quick.hits("/b.png"), asked[0] + 1);
    EXPECT_EQ(slow.hits("/c.png"), asked[1] + 1);
    EXPECT_EQ(slow.hits("/d.png"), asked[2] + 1);
    EXPECT_EQ(quick.hits("/e.png"), asked[3] + 1);
    EXPECT_EQ(quick.hits("/f.png"), asked[4] + 1);
    EXPECT_EQ(quick.hits("/g.png"), asked[5] + 1);
}

// The band's bright columns, from the first to the last (white text on the dark band).
struct BandText {
    int left = -1, right = -1;
    int width() const { return left < 0 ? 0 : right - left + 1; }
};
BandText bandText(testsupport::X11& x) {
    const launcher::captionBand band = launcher::captionBandFor(1080);
    const auto pixels = x.grab(0, band.top, 1920, band.height);
    BandText text;
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        if (std::min({pixels[k].r, pixels[k].g, pixels[k].b}) <= 200) continue;
        const int column = int(k % 1920);
        text.left = text.left < 0 ? column : std::min(text.left, column);
        text.right = std::max(text.right, column);
    }
    return text;
}

void saveScreen(testsupport::X11& x, const std::string& path) {
    const auto pixels = x.grab(0, 0, 1920, 1080);
    bitmap::RGBAPicture picture = bitmap::RGBAPicture::make(1920, 1080);
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        std::uint8_t* p = picture.pixels.data() + 4 * k;
        p[0] = std::uint8_t(pixels[k].r), p[1] = std::uint8_t(pixels[k].g), p[2] = std::uint8_t(pixels[k].b), p[3] = 255;
    }
    testsupport::writeTestFile(path, testsupport::encodePicture(picture, "png"));
}

// The band says where the games it does not show yet can be added, and names in Japanese read as text.
TEST(NormalRun, TheBandPointsAtThePanelAndDrawsWhatTheEmbeddedFontLacks) {
    testsupport::TemporaryDirectory home, games;
    const std::string state = home.path() + "/.marrowlume";
    const std::string okami = "OKAMI HD / \u5927\u795E \u7D76\u666F\u7248";
    std::string list;
    const std::pair<std::string, std::string> known[] = {{"Hollow Knight", "Hollow Knight"}, {"OKAMI HD", okami}};
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string id(32, char('a' + k));
        testsupport::writeTestFile(games.file(known[k].first + "/game.exe"), "x");
        testsupport::writeTestFile(games.file(known[k].first + "/" + known[k].first + ".id"), "x");
        testsupport::writeTestFile(state + "/icons/" + id + "_0_0_32_32",
                                   testsupport::encodePicture(filled(256, 256, {90, 90, 200}), "png"));
        list += known[k].second + "\ngame.exe\n" + known[k].first + ".id\n" + id + "_0_0_32_32\nhttp://127.0.0.1:9/p.png\n";
    }
    testsupport::writeTestFile(state + "/games.txt", list);
    // Two games found but not defined, and a folder that is none.
    testsupport::writeTestFile(games.file("DDLC-1.1.1-pc/DDLC.exe"), "x");
    testsupport::writeTestFile(games.file("Celeste/Celeste.exe"), "x");
    testsupport::writeTestFile(games.file("Steamworks Shared/_CommonRedist/DirectX/DXSETUP.exe"), "x");
    testsupport::writeTestFile(state + "/settings.txt", games.path() + "/*\n");

    Program program(home.path());
    testsupport::X11 x;
    const unsigned long window = x.findWindow("Marrowlume", 120);
    ASSERT_NE(window, 0u) << program.printed();
    // "2 more games found on this PC: open http://localhost:1122/ to add them" spans more than half the width.
    auto waitFor = [&](auto condition, double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!condition() && Clock::now() < deadline && program.running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return bandText(x).width() > 1000; }, 60)) << bandText(x).width() << program.printed();
    saveScreen(x, "launcher-band-hint.png");

    // A move shows the selected name at once: the second game's, measured as its glyphs, not as boxes, would be.
    launcher::text::font font(float(launcher::captionBandFor(1080).height) * 0.55f);
    std::vector<char32_t> glyphs, boxes;
    launcher::text::decodeUTF8(okami, glyphs);
    for (char32_t c : glyphs) boxes.push_back(c < 0x3000 ? c : 0x10FFFD);
    const float withGlyphs = font.measure(glyphs), withBoxes = font.measure(boxes);
    ASSERT_GT(withGlyphs - withBoxes, 40);
    ASSERT_TRUE(testsupport::xdotool({"mousemove", "960", "540"}));
    ASSERT_TRUE(testsupport::xdotool({"key", "Right"}));
    ASSERT_TRUE(waitFor([&] { return std::abs(bandText(x).width() - withGlyphs) < 12; }, 20))
        << "band text " << bandText(x).width() << " px wide; with glyphs " << withGlyphs << ", with boxes " << withBoxes;
    const BandText text = bandText(x);
    EXPECT_LT(std::abs((text.left + text.right) / 2 - 960), 3) << "centred";
    saveScreen(x, "launcher-band-japanese.png");
    x.closeWindow(window);
    ASSERT_NE(program.wait(60), -1);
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

TEST(NormalRun, ADefinitionSavedInThePanelBecomesATileAndADeletedOneGoesWithoutARestart) {
    const RGB red{255, 0, 0}, blue{0, 0, 255};
    testsupport::TemporaryDirectory home, games;
    const std::string state = home.path() + "/.marrowlume";
    testsupport::writeTestFile(games.file("Alpha/a.exe"), "x");
    testsupport::writeTestFile(games.file("Beta/b.exe"), "x");
    testsupport::writeTestFile(state + "/settings.txt", games.path() + "/*\n");
    const std::string idA(32, 'a');
    testsupport::writeTestFile(state + "/icons/" + idA + "_0_0_32_32", testsupport::encodePicture(filled(256, 256, red), "png"));
    testsupport::writeTestFile(state + "/games.txt", "Alpha\na.exe\na.exe\n" + idA + "_0_0_32_32\nhttp://127.0.0.1:9/a.png\n");
    // Beta's picture: blue on the left, where its icon is cropped.
    const TestPicture picture = colouredPicture(blue, 5);
    testsupport::FakeHttpServer host;
    host.serve("/b.png", testsupport::FakeResponse{200, picture.png, "image/png", {}, false, {}});

    Program program(home.path());
    testsupport::X11 x;
    const unsigned long window = x.findWindow("Marrowlume", 120);
    ASSERT_NE(window, 0u) << program.printed();
    auto cell = [&](int k) { return average(x.grab(int(168 + k * 316.8) - 4, 168 - 4, 9, 9)); };
    auto waitFor = [&](auto condition, double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!condition() && Clock::now() < deadline && program.running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return blendedOver(cell(0), red); }, 120)) << program.printed();
    EXPECT_FALSE(blendedOver(cell(1), blue));
    // With a short idle time (opengl_grid_follows_panel_idle) each change comes to a launcher that draws nothing.
    const char* idleSeconds = std::getenv("MARROWLUME_IDLE_SECONDS");
    auto fallIdle = [&] {
        if (idleSeconds == nullptr) return;
        const auto shown = std::chrono::duration<double>(opengl::requestedFramesTime);
        std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(idleSeconds)) + shown +
                                    std::chrono::milliseconds(500));
    };
    fallIdle();

    // Saved through the real service as the editor saves it: the running grid shows it in its place.
    const std::string save = R"({"save":true,"installation":{"path":")" + games.path() + R"(/Beta"},"game":{"name":"Beta",)"
                             R"("executableFile":"b.exe","identifierFile":"b.exe","iconURL":")" + host.url("/b.png") +
                             R"(","iconRegion":{"left":0,"top":0,"size":32}}})";
    const testsupport::HttpReply saved = testsupport::post(1122, "/setInstallationGame", save);
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_NE(saved.body.find(R"("saveStatus":"Complete")"), std::string::npos) << saved.body;
    EXPECT_TRUE(waitFor([&] { return blendedOver(cell(1), blue); }, 60)) << "the saved game's tile";
    EXPECT_TRUE(blendedOver(cell(0), red));
    fallIdle();

    // Deleted in the definitions list: its tile goes.
    const testsupport::HttpReply deleted = testsupport::post(1122, "/deleteGame", R"("b.exe")");
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_TRUE(waitFor([&] { return !blendedOver(cell(1), blue); }, 60)) << "the deleted game's tile";
    EXPECT_TRUE(blendedOver(cell(0), red));
    x.closeWindow(window);
    const int status = program.wait(60);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(NormalRun, TheSelectedGameIsKeptForTheNextStartAndADamagedRecordMeansTheFirst) {
    const RGB red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    testsupport::TemporaryDirectory home, games;
    const std::string state = home.path() + "/.marrowlume";
    std::string list;
    const RGB colours[] = {red, green, blue};
    for (int k = 0; k < 3; ++k) {
        const std::string id = fmt::format("{:032x}", k + 1), exe = fmt::format("g{}.exe", k);
        testsupport::writeTestFile(games.file(fmt::format("game-{}/{}", k, exe)), "x");
        testsupport::writeTestFile(state + "/icons/" + id + "_0_0_32_32",
                                   testsupport::encodePicture(filled(256, 256, colours[k]), "png"));
        list += fmt::format("Game {}\n{}\n{}\n{}_0_0_32_32\nhttp://127.0.0.1:9/{}.png\n", k, exe, exe, id, k);
    }
    testsupport::writeTestFile(state + "/settings.txt", games.path() + "/*\n");
    testsupport::writeTestFile(state + "/games.txt", list);
    testsupport::X11 x;
    // The selected icon is half as large again: 110 pixels right of its centre still shows it, not the others.
    auto enlarged = [&](int k) {
        return blendedOver(average(x.grab(int(168 + k * 316.8) + 110 - 2, 168 - 2, 5, 5)), colours[k]);
    };
    auto run = [&](auto&& during) {
        Program program(home.path());
        const unsigned long window = x.findWindow("Marrowlume", 120);
        ASSERT_NE(window, 0u) << program.printed();
        during(program);
        x.closeWindow(window);
        ASSERT_NE(program.wait(60), -1);
    };
    auto waitFor = [&](Program& program, auto condition) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!condition() && Clock::now() < deadline && program.running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    };
    run([&](Program& program) {
        ASSERT_TRUE(waitFor(program, [&] { return enlarged(0); })) << "the first game, with nothing kept";
        ASSERT_TRUE(testsupport::xdotool({"key", "--delay", "50", "Right", "Right"}));
        ASSERT_TRUE(waitFor(program, [&] { return enlarged(2); }));
        // At rest for a second: kept.
        EXPECT_TRUE(waitFor(program, [&] { return std::filesystem::exists(state + "/selected.txt"); }));
    });
    EXPECT_EQ(testsupport::readTestFile(state + "/selected.txt"), games.path() + "/game-2\n");
    run([&](Program& program) {
        EXPECT_TRUE(waitFor(program, [&] { return enlarged(2); })) << "the kept game, selected at the start";
        EXPECT_FALSE(enlarged(0));
    });
    testsupport::writeTestFile(state + "/selected.txt", std::string("\xff\x00\x01 half writ", 13));
    run([&](Program& program) { EXPECT_TRUE(waitFor(program, [&] { return enlarged(0); })) << "the first game"; });
}

TEST(NormalRun, AHundredThousandInstallationsStartInBoundedMemory) {
    const RGB green{0, 255, 0};
    // In memory where the system offers it: 200,000 entries are made and removed in seconds.
    testsupport::TemporaryDirectory home, games(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
    const std::string state = home.path() + "/.marrowlume";
    // One game installed 100,000 times over: each folder is an identified installation of its own.
    for (int k = 0; k < 100'000; ++k) {
        const std::string folder = games.file(fmt::format("g{:06}", k));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const int file = ::open((folder + "/g.exe").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(file, 0);
        ::close(file);
    }
    testsupport::writeTestFile(state + "/settings.txt", games.path() + "/*\n");
    const std::string id(32, 'c');
    testsupport::writeTestFile(state + "/icons/" + id + "_0_0_32_32", testsupport::encodePicture(filled(256, 256, green), "png"));
    testsupport::writeTestFile(state + "/games.txt", "Copies\ng.exe\ng.exe\n" + id + "_0_0_32_32\nhttp://127.0.0.1:9/c.png\n");

    Program program(home.path());
    testsupport::X11 x;
    const unsigned long window = x.findWindow("Marrowlume", 300);
    ASSERT_NE(window, 0u) << program.printed();
    auto cell = [&](int k) { return average(x.grab(int(168 + k * 316.8) - 4, 168 - 4, 9, 9)); };
    const auto deadline = Clock::now() + std::chrono::seconds(300);
    while (!blendedOver(cell(5), green) && Clock::now() < deadline && program.running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(blendedOver(cell(5), green)) << program.printed();
    // A screen's icons in memory, not 100,000 of them (which would take 25 GiB).
    EXPECT_LT(program.residentMiB(), 1024) << "MiB";
    x.closeWindow(window);
    const int status = program.wait(120);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

namespace {

// Under a screen 64 pixels wide and 8,192 high (tests/opengl/CMakeLists.txt), one screen shows 4,662 icons:
// more than the 2,048 texture layers of Mesa's software renderer.
TEST(TallScreen, TooFewLayersForAScreenEndTheRunWithStatusOneAndItsLineWhileDownloadsAreUnderWay) {
    testsupport::TemporaryDirectory home, games;
    const std::string state = home.path() + "/.marrowlume";
    testsupport::FakeHttpServer first, second;
    testsupport::FakeResponse never;
    never.stall = testsupport::FakeResponse::Stall::BeforeHeaders;
    std::string list;
    for (int k = 0; k < 12; ++k) {
        const std::string exe = fmt::format("game{}.exe", k);
        testsupport::writeTestFile(games.file(fmt::format("G{}/{}", k, exe)), "x");
        testsupport::FakeHttpServer& server = k % 2 == 0 ? first : second;
        server.serve(fmt::format("/{}.png", k), never);
        list += fmt::format("G{}\n{}\n{}\n{:032x}_0_0_32_32\n{}\n", k, exe, exe, k + 1, server.url(fmt::format("/{}.png", k)));
    }
    testsupport::writeTestFile(state + "/settings.txt", games.path() + "/*\n");
    testsupport::writeTestFile(state + "/games.txt", list);

    Program program(home.path());
    const int status = program.wait(60);
    ASSERT_NE(status, -1) << "still running";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << program.printed();
    EXPECT_EQ(WEXITSTATUS(status), 1) << program.printed();
    EXPECT_TRUE(program.printed().starts_with("insufficient layers: 2048, one screen of icons needs ")) << program.printed();
    EXPECT_EQ(std::count(program.printed().begin(), program.printed().end(), '\n'), 1) << program.printed();
    EXPECT_GE(first.mostAtOnce() + second.mostAtOnce(), 2) << "downloads were under way";
    EXPECT_FALSE(std::filesystem::exists(state + "/images/.unavailable.txt")) << "ended downloads say nothing of their pictures";
}

}  // namespace
