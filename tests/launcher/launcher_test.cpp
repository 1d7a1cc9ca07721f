#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "allocation_counter.hpp"
#include "launcher/launcher.hpp"
#include "support/recording_context.hpp"
#include "support/temporary.hpp"

namespace {

using launcher::ImageChannel;
using opengl::ActiveInputs;
using testsupport::RecordingContext;

constexpr std::int64_t second = 1'000'000'000;

// A driver on a recording context with a clock that the test moves.
class DriverTest : public ::testing::Test {
protected:
    RecordingContext gl;
    ImageChannel channel;
    std::int64_t now = 1'000 * second;
    std::FILE* out = std::tmpfile();
    ActiveInputs inputs;

    ~DriverTest() override { std::fclose(out); }

    std::unique_ptr<launcher::launcher> make(int itemCount, bool debug = false) {
        auto driver = std::make_unique<launcher::launcher>(itemCount, channel, debug, out, [this] { return now; });
        driver->Started(gl);
        return driver;
    }
    void frame(launcher::launcher& driver, std::int64_t advance = 16'700'000) {
        now += advance;
        ASSERT_TRUE(driver.FrameRequested(gl, 1920, 1080, &inputs));
    }
    std::string printed() {
        std::fflush(out);
        std::rewind(out);
        std::string text;
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
        return text;
    }
    // Sends the elements from another thread, as the icon feeder does, the k-th for item k; optionally closes the
    // channel after.
    std::thread feed(std::vector<std::vector<std::uint8_t>> elements, bool close = false) {
        std::vector<launcher::IconDelivery> deliveries;
        for (std::size_t k = 0; k < elements.size(); ++k) deliveries.push_back({int(k), std::move(elements[k]), ""});
        return feed(std::move(deliveries), close);
    }
    std::thread feed(std::vector<launcher::IconDelivery> deliveries, bool close = false) {
        return std::thread([this, deliveries = std::move(deliveries), close]() mutable {
            for (auto& delivery : deliveries) {
                if (!channel.send(std::move(delivery))) return;
            }
            if (close) channel.close();
        });
    }
};

TEST_F(DriverTest, StartSetsBlendingThenBuildsBackgroundAndGrid) {
    auto driver = make(2);
    const auto names = gl.names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(gl.calls[0].arguments, (std::vector<double>{0x0CF5, 1}));
    EXPECT_EQ(names[0], "PixelStorei");
    EXPECT_EQ(gl.calls[1].arguments, (std::vector<double>{0x0302, 0x0303}));
    EXPECT_EQ(names[1], "BlendFunc");
    EXPECT_EQ(gl.calls[2].arguments, (std::vector<double>{0x0BE2}));
    EXPECT_EQ(names[2], "Enable");
    ASSERT_TRUE(driver->background.has_value());
    ASSERT_TRUE(driver->list.has_value());
    EXPECT_EQ(driver->startTime, now);
    EXPECT_EQ(gl.named("TexImage3D").size(), 1u);
}

TEST_F(DriverTest, EachFrameTakesIconsThenDrawsBackgroundThenGrid) {
    auto driver = make(2);
    std::thread feeder = feed({std::vector<std::uint8_t>(262144, 1), std::vector<std::uint8_t>(262144, 2)});
    gl.clear();
    frame(*driver);
    feeder.join();
    std::vector<std::string> expected = {
        "BindTexture", "TexSubImage3D", "BindTexture", "TexSubImage3D",  // icons 0 and 1
        "Viewport",                                                      // then the frame
        "UseProgram", "Uniform3f", "Uniform1f", "Uniform1f", "Uniform1f", "BindVertexArray", "BindBuffer",
        "DrawArrays",  // background
        "UseProgram", "Uniform1f", "Uniform1f", "Uniform1i", "BindVertexArray", "BindBuffer", "BindTexture",
        "BufferData", "DrawArrays",  // grid
    };
    EXPECT_EQ(gl.names(), expected);
    EXPECT_EQ(gl.named("Viewport")[0].arguments, (std::vector<double>{0, 0, 1920, 1080}));
    const auto draws = gl.named("DrawArrays");
    EXPECT_EQ(draws[0][2], 6);
    EXPECT_EQ(draws[1][2], 12);
    EXPECT_EQ(driver->listImagesRemaining, 0);

    // Later frames take nothing in and draw the same way.
    gl.clear();
    frame(*driver);
    expected.erase(expected.begin(), expected.begin() + 4);
    EXPECT_EQ(gl.names(), expected);
    EXPECT_EQ(driver->frameNumber, 2);
}

TEST_F(DriverTest, IconIntakeGivesTheKthElementToLayerK) {
    auto driver = make(5);
    std::vector<std::uint8_t> longer(262144 + 100, 3);
    std::thread feeder = feed({std::vector<std::uint8_t>(262144, 1), {}, longer, std::vector<std::uint8_t>(262144, 4),
                               std::vector<std::uint8_t>(100, 5)});
    gl.clear();
    frame(*driver);
    feeder.join();
    // The empty and the short element are counted but not uploaded: their layers keep the placeholder.
    const auto uploads = gl.named("TexSubImage3D");
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0][4], 0);
    EXPECT_EQ(uploads[0].firstByte, 1);
    EXPECT_EQ(uploads[1][4], 2);
    EXPECT_EQ(uploads[1].byteCount, 262144u);  // of the longer element, its first 262,144 bytes
    EXPECT_EQ(uploads[1].firstByte, 3);
    EXPECT_EQ(uploads[2][4], 3);
    EXPECT_EQ(driver->listImagesRemaining, 0);
}

TEST_F(DriverTest, IconsGoToTheItemsTheyNameInTheOrderTheyCome) {
    auto driver = make(3);
    std::thread feeder = feed(std::vector<launcher::IconDelivery>{
        {2, std::vector<std::uint8_t>(262144, 7), ""}, {0, std::vector<std::uint8_t>(262144, 5), ""},
        {2, std::vector<std::uint8_t>(262144, 9), ""},  // an item's second icon is not taken
        {1, std::vector<std::uint8_t>(262144, 6), ""}});
    gl.clear();
    frame(*driver);
    feeder.join();
    const auto uploads = gl.named("TexSubImage3D");
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0][4], 2);
    EXPECT_EQ(uploads[0].firstByte, 7);
    EXPECT_EQ(uploads[1][4], 0);
    EXPECT_EQ(uploads[2][4], 1);
    EXPECT_EQ(driver->listImagesRemaining, 0);
}

TEST_F(DriverTest, TheGridShowsAfterTheWaitWithLoadingTilesThatLaterIconsReplace) {
    auto driver = std::make_unique<launcher::launcher>(std::vector<std::string>{"Alpha", "Beta", "Gamma"}, channel,
                                                       false, out, [this] { return now; });
    driver->Started(gl);
    std::thread first = feed(std::vector<launcher::IconDelivery>{{1, std::vector<std::uint8_t>(262144, 4), ""}});
    // Until the wait is over, frames wait for icons and draw no grid.
    frame(*driver, 14 * second);
    first.join();
    EXPECT_EQ(driver->frameNumber, 0);
    EXPECT_EQ(driver->listImagesRemaining, 2);
    gl.clear();
    frame(*driver, 1 * second);
    EXPECT_EQ(driver->frameNumber, 1) << "the grid shows 15 s after the window opened";
    // Items 0 and 2 get their "Loading…" tiles.
    auto uploads = gl.named("TexSubImage3D");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0][4], 0);
    EXPECT_EQ(uploads[1][4], 2);

    // Frames go on without waiting; a late icon takes its layer, a late failure its tile.
    for (int i = 0; i < 5; ++i) frame(*driver);
    std::thread late = feed(std::vector<launcher::IconDelivery>{{2, std::vector<std::uint8_t>(262144, 8), ""},
                                                                {0, {}, "Download failed"}});
    gl.clear();
    while (driver->listImagesRemaining > 0) frame(*driver);
    late.join();
    uploads = gl.named("TexSubImage3D");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0][4], 2);
    EXPECT_EQ(uploads[0].firstByte, 8);
    EXPECT_EQ(uploads[1][4], 0);
    EXPECT_GT(driver->frameNumber, 6);
}

TEST_F(DriverTest, AnEmptyGridSaysWhatToDo) {
    auto driver = make(0);
    driver->emptyCaption = "No games yet";
    frame(*driver);
    EXPECT_EQ(driver->captionBand->text(), "No games yet");
}

TEST_F(DriverTest, AClosedChannelEndsTheIntake) {
    auto driver = make(5);
    std::thread feeder = feed({std::vector<std::uint8_t>(262144, 1), std::vector<std::uint8_t>(262144, 2),
                               std::vector<std::uint8_t>(262144, 3)},
                              true);
    gl.clear();
    frame(*driver);
    feeder.join();
    // Layers 3 and 4 receive nothing.
    const auto uploads = gl.named("TexSubImage3D");
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[2][4], 2);
    EXPECT_EQ(driver->listImagesRemaining, 0);
    gl.clear();
    frame(*driver);
    EXPECT_TRUE(gl.named("TexSubImage3D").empty());
}

TEST_F(DriverTest, NoItemsReadsNothing) {
    auto driver = make(0);
    frame(*driver);  // would wait for ever if it read the channel
    EXPECT_EQ(driver->listImagesRemaining, 0);
    EXPECT_EQ(gl.named("DrawArrays").size(), 1u);  // the background only
}

TEST_F(DriverTest, PressActionsFireOncePerPressInTableOrder) {
    auto driver = make(13);
    std::thread feeder = feed(std::vector<std::vector<std::uint8_t>>(13));
    frame(*driver);
    feeder.join();

    inputs.Back = true;
    for (int i = 0; i < 5; ++i) frame(*driver);
    EXPECT_EQ(driver->background->shaderNumber, 1);  // held: switched once
    inputs.Back = false;
    frame(*driver);
    inputs.Back = true;
    frame(*driver);
    EXPECT_EQ(driver->background->shaderNumber, 0);
    inputs.Back = false;

    // Up is handled before the shuffle: from 0 up goes to 12, then the shuffle selects position 0.
    inputs.Up = true;
    inputs.AlternatePrevious = true;
    frame(*driver);
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 0);
    inputs = {};
    frame(*driver);
    inputs.Down = true;
    frame(*driver);
    frame(*driver);
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 6);
    inputs = {};
    inputs.Left = true;
    frame(*driver);
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 11);
    inputs = {};
    inputs.Right = true;
    frame(*driver);
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 6);
    // Inputs that drive nothing.
    inputs = {};
    inputs.Activate = inputs.AlternateActivate = inputs.AlternateBack = inputs.Next = inputs.Previous =
        inputs.AlternateNext = true;
    frame(*driver);
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 6);
    EXPECT_EQ(driver->background->shaderNumber, 0);
}

TEST_F(DriverTest, ContinuousActionsScaleWithTheFramesDuration) {
    auto driver = make(3);
    std::thread feeder = feed(std::vector<std::vector<std::uint8_t>>(3));
    inputs.AlternateUp = true;
    frame(*driver, 5 * second);  // the first frame has no duration: nothing changes
    feeder.join();
    EXPECT_DOUBLE_EQ(driver->list->layout.itemSize, 0.1);
    frame(*driver, 16'700'000);
    EXPECT_NEAR(driver->list->layout.itemSize, 0.1 * (1 + 0.00334), 1e-12);
    inputs = {};
    inputs.AlternateDown = true;
    frame(*driver, second / 4);
    EXPECT_NEAR(driver->list->layout.itemSize, 0.1 * (1 + 0.00334) * 0.95, 1e-12);
    inputs = {};
    inputs.AlternateRight = true;
    frame(*driver, second / 5);
    EXPECT_NEAR(driver->list->layout.gapThickness, 0.065 * 1.04, 1e-12);
    inputs = {};
    inputs.AlternateLeft = true;
    frame(*driver, second / 10);
    EXPECT_NEAR(driver->list->layout.gapThickness, 0.065 * 1.04 * 0.98, 1e-12);
    // The first frame after ten minutes without frames (minimised, idle) counts as a quarter of a second.
    inputs = {};
    inputs.AlternateUp = true;
    const double size = driver->list->layout.itemSize;
    frame(*driver, 600 * second);
    EXPECT_NEAR(driver->list->layout.itemSize, size * 1.05, 1e-12);
}

TEST_F(DriverTest, TimesGivenToTheBackground) {
    auto driver = make(0);
    gl.clear();
    frame(*driver, 2 * second);
    auto deltas = [&] {
        std::vector<double> found;
        for (const auto& c : gl.named("Uniform1f")) {
            if (c[0] == gl.location("iTimeDelta")) found.push_back(c[1]);
        }
        return found;
    };
    auto times = [&] {
        std::vector<double> found;
        for (const auto& c : gl.named("Uniform1f")) {
            if (c[0] == gl.location("iTime")) found.push_back(c[1]);
        }
        return found;
    };
    EXPECT_EQ(deltas(), (std::vector<double>{0}));  // first frame: elapsed time 0
    EXPECT_EQ(times(), (std::vector<double>{2}));
    frame(*driver, second / 4);
    EXPECT_EQ(deltas().back(), 0.25);
    // A switch at 12.5 s: the next frame's iTime counts from there and iFrame restarts.
    now = driver->startTime + 12'500'000'000;
    inputs.Back = true;
    gl.clear();
    frame(*driver, 0);
    EXPECT_FLOAT_EQ(float(times().back()), 0.0f);
    inputs.Back = false;
    gl.clear();
    frame(*driver, second);
    EXPECT_FLOAT_EQ(float(times().back()), 1.0f);
    double iFrame = -1;
    for (const auto& c : gl.named("Uniform1f")) {
        if (c[0] == gl.location("iFrame")) iFrame = c[1];
    }
    EXPECT_EQ(iFrame, 1);
}

TEST_F(DriverTest, ABackgroundThatFailsIsReportedAndTheGridStillShows) {
    gl.compileStatus = 0;
    auto driver = make(1);
    gl.compileStatus = 1;
    EXPECT_EQ(printed(),
              "NewBackground couldn't create shader (newShader couldn't create program (newShader couldn't compile "
              "vertex shader))\n");
    ASSERT_FALSE(driver->background.has_value());
    std::thread feeder = feed(std::vector<std::vector<std::uint8_t>>(1));
    gl.clear();
    frame(*driver);
    feeder.join();
    const auto names = gl.names();
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"Viewport", "ClearColor", "Clear"}));
    EXPECT_EQ(gl.named("DrawArrays")[0][2], 6);  // the grid
    inputs.Back = true;
    frame(*driver);  // nothing to switch
}

TEST_F(DriverTest, DebugReloadsTheShaderFileEverySixtyFramesAndCountsFrames) {
    testsupport::TemporaryDirectory directory;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory.path());
    testsupport::writeTestFile(directory.file("debug.glsl"),
                               "void mainImage(out vec4 c, in vec2 f) { c = vec4(0.5); } // debug shader");
    auto driver = make(2, true);
    std::thread feeder = feed(std::vector<std::vector<std::uint8_t>>(2));
    auto reloads = [&] {
        int count = 0;
        for (const auto& c : gl.named("ShaderSource")) count += c.text.find("// debug shader") != std::string::npos;
        return count;
    };
    gl.clear();
    for (int i = 0; i < 61; ++i) frame(*driver, second / 10);
    feeder.join();
    std::filesystem::current_path(previous);
    EXPECT_EQ(reloads(), 2);  // frames 0 and 60
    EXPECT_EQ(gl.named("DrawArrays").size(), 61u);  // background only: no grid in debug mode
    // Frames every 0.1 s from the start: the first frame more than a second after it reports the 10 before.
    EXPECT_EQ(printed().substr(0, 7), "10 fps\n");
}

TEST_F(DriverTest, AFrameAllocatesNothing) {
    auto driver = make(256);
    std::thread feeder = feed(std::vector<std::vector<std::uint8_t>>(256));
    // 256 hand-overs may take longer than one frame's wait for icons (a loaded machine, Wine).
    while (driver->listImagesRemaining > 0) frame(*driver);
    feeder.join();
    gl.recording = false;
    inputs.AlternateUp = inputs.AlternateRight = true;  // layout passes each frame
    testsupport::allocations = 0;
    testsupport::countingAllocations = true;
    for (int i = 0; i < 10; ++i) {
        inputs.Down = i % 2 == 0;
        frame(*driver);
    }
    testsupport::countingAllocations = false;
    EXPECT_EQ(testsupport::allocations, 0);
    EXPECT_GT(gl.callCount, 0u);
}

TEST_F(DriverTest, TheCaptionFollowsTheSelectionAndUploadsOnlyWhenItChanges) {
    auto driver = std::make_unique<launcher::launcher>(std::vector<std::string>{"Alpha", "Beta"}, channel, false, out,
                                                       [this] { return now; });
    driver->Started(gl);
    std::thread feeder = feed({std::vector<std::uint8_t>(262144, 1), std::vector<std::uint8_t>(262144, 2)});
    frame(*driver);
    feeder.join();
    EXPECT_EQ(driver->captionBand->text(), "Alpha");
    EXPECT_EQ(driver->captionBand->uploads, 1);
    gl.recording = false;
    testsupport::allocations = 0;
    testsupport::countingAllocations = true;
    for (int i = 0; i < 5; ++i) frame(*driver);
    testsupport::countingAllocations = false;
    EXPECT_EQ(testsupport::allocations, 0);
    EXPECT_EQ(driver->captionBand->uploads, 1);
    inputs.Right = true;
    frame(*driver);
    EXPECT_EQ(driver->captionBand->text(), "Beta");
    EXPECT_EQ(driver->captionBand->uploads, 2);
}

// The panel's hint, found after the grid shows: in the band when it comes, and again whenever the selection rests.
TEST_F(DriverTest, TheBandPointsAtThePanelAfterTheStartAndWhenTheSelectionRests) {
    auto driver = std::make_unique<launcher::launcher>(std::vector<std::string>{"Alpha", "Beta"}, channel, false, out,
                                                       [this] { return now; });
    auto hint = std::make_shared<launcher::BandHint>();
    driver->bandHint = hint;
    int shown = 0;
    driver->gridShown = [&] { ++shown; };
    driver->Started(gl);
    std::thread feeder = feed({std::vector<std::uint8_t>(262144, 1), std::vector<std::uint8_t>(262144, 2)});
    frame(*driver);
    feeder.join();
    EXPECT_EQ(shown, 1);  // the finding starts once the grid is drawn
    EXPECT_EQ(driver->captionBand->text(), "Alpha");
    hint->set("20 more games found on this PC");
    frame(*driver);
    EXPECT_EQ(driver->captionBand->text(), "20 more games found on this PC");
    frame(*driver, 7 * second);
    EXPECT_EQ(driver->captionBand->text(), "20 more games found on this PC");
    frame(*driver, 2 * second);
    EXPECT_EQ(driver->captionBand->text(), "Alpha");
    // The selection rests: the hint again after a while, for a while; a move shows the name at once.
    frame(*driver, 20 * second);
    EXPECT_EQ(driver->captionBand->text(), "Alpha");
    frame(*driver, 2 * second);
    EXPECT_EQ(driver->captionBand->text(), "20 more games found on this PC");
    frame(*driver, 9 * second);
    EXPECT_EQ(driver->captionBand->text(), "Alpha");
    frame(*driver, 22 * second);
    EXPECT_EQ(driver->captionBand->text(), "20 more games found on this PC");
    inputs.Right = true;
    frame(*driver);
    inputs.Right = false;
    EXPECT_EQ(driver->captionBand->text(), "Beta");
    frame(*driver, 29 * second);
    EXPECT_EQ(driver->captionBand->text(), "Beta");
    EXPECT_EQ(shown, 1);
    // A hint that comes again shows until the selection moves.
    hint->set("21 more games found on this PC");
    frame(*driver);
    EXPECT_EQ(driver->captionBand->text(), "21 more games found on this PC");
    inputs.Left = true;
    frame(*driver);
    inputs.Left = false;
    EXPECT_EQ(driver->captionBand->text(), "Alpha");
}

TEST_F(DriverTest, AnEmptyGridShowsTheHintOnceItComes) {
    auto driver = make(0);
    driver->emptyCaption = "No games yet";
    auto hint = std::make_shared<launcher::BandHint>();
    driver->bandHint = hint;
    frame(*driver);
    EXPECT_EQ(driver->captionBand->text(), "No games yet");
    hint->set("3 games found on this PC");
    frame(*driver, 60 * second);
    frame(*driver, 60 * second);
    EXPECT_EQ(driver->captionBand->text(), "3 games found on this PC");
}

}  // namespace

#ifndef _WIN32
namespace {

// An X11 matter: Windows always has a desktop to open the window on.
TEST(Run, WithoutADisplayFailsBeforeAnyHandlerRuns) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    launcher::ImageChannel channel;
    std::FILE* out = std::tmpfile();
    auto ran = launcher::Run(std::vector<std::string>(3), channel, false, out);  // would wait for icons if its start handler ran
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().message().starts_with(
        "run couldn't start OpenGL (Start couldn't run OpenGL (run couldn't create window ("))
        << ran.error().message();
    std::fclose(out);
}

}  // namespace
#endif
