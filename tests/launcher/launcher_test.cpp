#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "allocation_counter.hpp"
#include "launcher/launcher.hpp"
#include "support/fake_icon_source.hpp"
#include "support/recording_context.hpp"
#include "support/temporary.hpp"

namespace {

using launcher::IconKind;
using opengl::ActiveInputs;
using testsupport::FakeIconSource;
using testsupport::RecordingContext;

// Clock values count nanoseconds, so the default step of 16'700'000 in `frame` is about one frame
// at 60 Hz.
constexpr std::int64_t second = 1'000'000'000;

// A driver on a recording context with a clock that the test moves and a source answered by hand.
class DriverTest : public ::testing::Test {
protected:
    RecordingContext gl;
    FakeIconSource icons;
    launcher::GridListMailbox mailbox;
    // The clock starts well above zero, so a time measured from zero instead of from the driver's
    // start would be 1,000 s too large.
    std::int64_t now = 1'000 * second;
    std::FILE* out = std::tmpfile();
    // The same record goes to every frame and keeps its values until a test changes them: a field
    // left true is a button held down.
    ActiveInputs inputs;

    ~DriverTest() override { std::fclose(out); }

    std::unique_ptr<launcher::launcher> make(std::vector<std::string> names, bool debug = false) {
        auto driver = std::make_unique<launcher::launcher>(testsupport::gridOf(names), &mailbox, icons, debug, out,
                                                           [this] { return now; });
        driver->Started(gl);
        return driver;
    }
    std::unique_ptr<launcher::launcher> make(int itemCount, bool debug = false) {
        return make(testsupport::numberedNames(itemCount), debug);
    }
    bool frame(launcher::launcher& driver, std::int64_t advance = 16'700'000) {
        now += advance;
        return driver.FrameRequested(gl, 1920, 1080, &inputs);
    }
    // A quick press: held and pressed in one frame, released before the next.
    bool tap(launcher::launcher& driver, bool ActiveInputs::* level, std::uint8_t opengl::InputPresses::* presses) {
        inputs.*level = true;
        inputs.pressed.*presses = 1;
        const bool going = frame(driver);
        inputs.*level = false;
        inputs.pressed.*presses = 0;
        return going;
    }
    // The first frame with every wished icon answered at once: the grid shows in it.
    std::unique_ptr<launcher::launcher> shown(int itemCount) {
        icons.answerAtOnce = true;
        auto driver = make(itemCount);
        EXPECT_TRUE(frame(*driver));
        EXPECT_EQ(driver->frameNumber, 1);
        return driver;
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
    // The names of the latest wishes, in order.
    std::vector<std::string> wishedNames() const {
        std::vector<std::string> names;
        for (const auto& request : icons.latest()) names.emplace_back(request.entry.name);
        return names;
    }
    // The layer each drawn icon samples, from the latest BufferData.
    std::vector<int> sampledLayers() const {
        std::vector<int> layers;
        const auto uploads = gl.named("BufferData");
        if (uploads.empty()) return layers;
        const std::vector<float>& v = uploads.back().floats;
        for (std::size_t k = 0; k + 30 <= v.size(); k += 30) layers.push_back(int(v[k + 4]));
        return layers;
    }
};

TEST_F(DriverTest, StartSetsBlendingThenTheFirstFrameMakesAPoolForTheScreen) {
    auto driver = make(100);
    const auto names = gl.names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(gl.calls[0].arguments, (std::vector<double>{0x0CF5, 1}));
    EXPECT_EQ(names[0], "PixelStorei");
    EXPECT_EQ(gl.calls[1].arguments, (std::vector<double>{0x0302, 0x0303}));
    EXPECT_EQ(names[1], "BlendFunc");
    EXPECT_EQ(gl.calls[2].arguments, (std::vector<double>{0x0BE2}));
    EXPECT_EQ(names[2], "Enable");
    ASSERT_TRUE(driver->background.has_value());
    EXPECT_EQ(driver->startTime, now);
    EXPECT_TRUE(gl.named("TexImage3D").empty()) << "the pool waits for the window's size";

    frame(*driver);
    // 24 icons in view (four rows of six), three rows of margin each way and the placeholder: 67 layers of
    // 256 x 256, whatever the number of games.
    const auto images = gl.named("TexImage3D");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].arguments, (std::vector<double>{0x8C1A, 0, 0x1908, 256, 256, 67, 0, 0x1908, 0x1401}));
    const auto fills = gl.named("TexSubImage3D");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0][4], 0);
    EXPECT_EQ(fills[0].firstByte, launcher::list::placeholderColor[0]);
    // Wished for: the rows in view first, then the rows below them (the way it scrolls), then none above.
    const auto wished = wishedNames();
    ASSERT_EQ(wished.size(), 24u + 18u);
    EXPECT_EQ(wished[0], "Game 0");
    EXPECT_EQ(wished[23], "Game 23");
    EXPECT_EQ(wished[41], "Game 41");
    EXPECT_EQ(driver->frameNumber, 0) << "the grid waits for its first screen";
}

TEST_F(DriverTest, TheFirstFrameWaitsForTheFirstScreenOnlyAndShowsItsProgress) {
    auto driver = make(100);
    frame(*driver);
    EXPECT_EQ(driver->captionBand->text(), "Preparing icons: 0 of 24");
    // The margins do not count, a Loading tile neither.
    const auto first = icons.latest();
    icons.answer(first[0].ticket, IconKind::Icon, 1);
    icons.answer(first[1].ticket, IconKind::Failed, 2);
    icons.answer(first[2].ticket, IconKind::Loading, 3);
    icons.answer(first[30].ticket, IconKind::Icon, 4);
    frame(*driver);
    EXPECT_EQ(driver->frameNumber, 0);
    EXPECT_EQ(driver->captionBand->text(), "Preparing icons: 2 of 24");
    for (int k = 2; k < 24; ++k) icons.answer(first[std::size_t(k)].ticket, IconKind::Icon, 5);
    gl.clear();
    frame(*driver);
    EXPECT_EQ(driver->frameNumber, 1);
    EXPECT_EQ(driver->captionBand->text(), "Game 0");
    EXPECT_EQ(gl.named("TexSubImage3D").size(), 22u) << "the waiting frame takes every answer in";
}

TEST_F(DriverTest, AfterTheWaitTheGridShowsWithWhatIsInAndLaterIconsTakeTheirPlaces) {
    auto driver = make(10);
    frame(*driver, 14 * second);
    EXPECT_EQ(driver->frameNumber, 0);
    const auto first = icons.latest();
    icons.answer(first[4].ticket, IconKind::Loading, 3);
    gl.clear();
    frame(*driver, 1 * second);
    EXPECT_EQ(driver->frameNumber, 1) << "the grid shows 15 s after the window opened";
    // Item 4 shows its Loading tile, the others the placeholder.
    std::vector<int> layers = sampledLayers();
    ASSERT_EQ(layers.size(), 10u);
    EXPECT_EQ(std::count(layers.begin(), layers.end(), 0), 9);
    // The icon comes under the same ticket and takes the tile's layer.
    const int tileLayer = driver->list->layout.items[4].layer;
    ASSERT_GT(tileLayer, 0);
    icons.answer(first[4].ticket, IconKind::Icon, 8);
    gl.clear();
    frame(*driver);
    const auto uploads = gl.named("TexSubImage3D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0][4], tileLayer);
    EXPECT_EQ(uploads[0].firstByte, 8);
}

TEST_F(DriverTest, EachFrameTakesIconsThenDrawsBackgroundThenTheGridInViewThenTheCaption) {
    auto driver = shown(2);
    gl.clear();
    frame(*driver);
    std::vector<std::string> expected = {
        "Viewport",
        "UseProgram", "Uniform3f", "Uniform1f", "Uniform1f", "Uniform1f", "BindVertexArray", "BindBuffer",
        "DrawArrays",  // background
        "UseProgram", "Uniform1f", "Uniform1f", "Uniform1i", "BindVertexArray", "BindBuffer", "BindTexture",
        "BufferData", "DrawArrays",  // grid
    };
    auto names = gl.names();
    names.resize(std::min(names.size(), expected.size()));
    EXPECT_EQ(names, expected);
    const auto draws = gl.named("DrawArrays");
    EXPECT_EQ(draws[1][2], 12);
    // Each item samples its own layer.
    const std::vector<int> layers = sampledLayers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_GT(layers[0], 0);
    EXPECT_GT(layers[1], 0);
    EXPECT_NE(layers[0], layers[1]);
    EXPECT_EQ(driver->frameNumber, 2);
}

TEST_F(DriverTest, ScrollingFillsAheadAndGivesTheLayersOfItemsLeftBehindToTheNewOnes) {
    auto driver = shown(600);
    const int pool = int(driver->icons->layers().size());
    ASSERT_EQ(pool, 67);
    EXPECT_EQ(icons.taken, 42) << "the rows in view and the margin below";
    // Down row by row: each new row is wished for before it comes into view, ahead of the scrolling.
    std::set<int> usedLayers;
    for (int row = 0; row < 60; ++row) {
        tap(*driver, &ActiveInputs::Down, &opengl::InputPresses::Down);
        icons.answerLatest();
        for (int k = 0; k < 8; ++k) frame(*driver);
        const auto& list = *driver->list;
        const auto view = list.inView(16.0 / 9.0);
        for (int position = view.first; position < view.last; ++position) {
            const int layer = list.layout.items[std::size_t(list.layout.itemOrder[std::size_t(position)])].layer;
            ASSERT_GT(layer, 0) << "row " << row << " position " << position;
            usedLayers.insert(layer);
        }
        // Every wish lies in the rows in view or within three rows of them, and the rows below come first.
        const auto wished = icons.latest();
        for (const auto& request : wished) {
            const int item = driver->games->byKey.at(request.entry.key);
            const int wishedRow = item / 6;
            EXPECT_GE(wishedRow, view.firstRow - 3);
            EXPECT_LE(wishedRow, view.lastRow + 3);
        }
    }
    EXPECT_LE(int(usedLayers.size()), pool - 1) << "never more layers than the pool has";
    EXPECT_GT(icons.taken, 300) << "rows kept coming";
    // Going back up two rows: those rows were kept in the margin behind; only the new margin above is asked for.
    std::uint64_t lastTicket = 0;
    for (const auto& wishes : icons.wishes) {
        for (const auto& request : wishes) lastTicket = std::max(lastTicket, request.ticket);
    }
    for (int k = 0; k < 5; ++k) {
        tap(*driver, &ActiveInputs::Up, &opengl::InputPresses::Up);
        frame(*driver);
    }
    for (int k = 0; k < 8; ++k) frame(*driver);
    const auto& list = *driver->list;
    const auto view = list.inView(16.0 / 9.0);
    for (int position = view.first; position < view.last; ++position) {
        EXPECT_GT(list.layout.items[std::size_t(list.layout.itemOrder[std::size_t(position)])].layer, 0);
    }
    int fresh = 0;
    for (const auto& request : icons.latest()) {
        if (request.ticket <= lastTicket) continue;
        ++fresh;
        EXPECT_LT(driver->games->byKey.at(request.entry.key) / 6, view.firstRow) << "only the margin above is new";
    }
    EXPECT_GT(fresh, 0);
}

TEST_F(DriverTest, AScreenOfAnswersIsUploadedWithinAHundredMilliseconds) {
    // A jump to the end of 10,000 games: every icon of the new screen comes into view at once.
    auto driver = shown(10'000);
    icons.answerAtOnce = false;
    tap(*driver, &ActiveInputs::Up, &opengl::InputPresses::Up);  // from the first row, up goes to the last
    // Let the view settle on the last rows, then answer everything wished for at once.
    for (int k = 0; k < 40; ++k) frame(*driver);
    icons.answerLatest();
    ASSERT_GE(icons.queued(), 22u) << "the last rows in view and the margin above them";
    const std::int64_t arrived = now;
    const auto view = driver->list->inView(16.0 / 9.0);
    auto allIn = [&] {
        const auto& list = *driver->list;
        for (int position = view.first; position < view.last; ++position) {
            if (list.layout.items[std::size_t(list.layout.itemOrder[std::size_t(position)])].layer == 0) return false;
        }
        return true;
    };
    while (!allIn() && now - arrived < second) frame(*driver, 16'700'000);
    EXPECT_TRUE(allIn());
    EXPECT_LE(now - arrived, 100'000'000) << "frames at 60 per second";
}

TEST_F(DriverTest, ADriverWithSixtyFourLayersHoldsAFiveHundredGameGrid) {
    gl.maximumTextureLayers = 64;
    auto driver = shown(500);
    EXPECT_EQ(gl.named("TexImage3D")[0][5], 64);
    // Down to the last row, the rows in view always hold their own icons.
    for (int row = 0; row < 83; ++row) {
        tap(*driver, &ActiveInputs::Down, &opengl::InputPresses::Down);
        for (int k = 0; k < 8; ++k) frame(*driver);
        const auto& list = *driver->list;
        const auto view = list.inView(16.0 / 9.0);
        std::set<int> layers;
        for (int position = view.first; position < view.last; ++position) {
            const int layer = list.layout.items[std::size_t(list.layout.itemOrder[std::size_t(position)])].layer;
            ASSERT_GT(layer, 0) << "row " << row;
            ASSERT_LT(layer, 64);
            layers.insert(layer);
        }
        EXPECT_EQ(int(layers.size()), view.last - view.first) << "a layer each";
    }
}

TEST_F(DriverTest, TooFewLayersForOneScreenEndTheFrameLoopWithTheFatalFailure) {
    gl.maximumTextureLayers = 20;
    auto driver = make(3);
    EXPECT_FALSE(frame(*driver)) << "the frame loop ends";
    ASSERT_TRUE(driver->fatal.has_value());
    EXPECT_EQ(driver->fatal->message(), "insufficient layers: 20, one screen of icons needs 31");
    EXPECT_EQ(driver->fatal->exitStatus(), 1);
    // A screen and its placeholder exactly fit.
    gl.maximumTextureLayers = 31;
    auto fits = make(3);
    EXPECT_TRUE(frame(*fits));
    EXPECT_FALSE(fits->fatal.has_value());
    EXPECT_EQ(gl.named("TexImage3D").back()[5], 31);
}

TEST_F(DriverTest, ANewListKeepsTheSelectedGameItsIconsAndWishesForWhatChanged) {
    auto driver = shown(10);
    tap(*driver, &ActiveInputs::Right, &opengl::InputPresses::Right);
    frame(*driver);
    ASSERT_EQ(driver->selectedName(), "Game 1");
    const int layerOfGame5 = driver->list->layout.items[5].layer;
    const int takenBefore = icons.taken;

    // A game before the selected one is new, Game 3 is renamed (another entry under its key), Game 7 is gone.
    std::vector<std::string> names = {"Game 0", "Game 1", "Game 2", "Game 3b", "Game 4", "Game 5", "Game 6", "Game 8", "Game 9"};
    std::vector<std::string> keys;
    for (const char* name : {"0", "1", "2", "3", "4", "5", "6", "8", "9"}) {
        keys.push_back("/games/Game " + std::string(name) + "#" + name);
    }
    names.insert(names.begin(), "A new one");
    keys.insert(keys.begin(), "/games/new");
    auto next = testsupport::gridOf(names, 2, keys);
    mailbox.post(next);
    gl.clear();
    frame(*driver);
    EXPECT_EQ(driver->games, next);
    EXPECT_EQ(driver->selectedName(), "Game 1");
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 2);
    EXPECT_EQ(driver->list->layout.items[6].layer, layerOfGame5) << "Game 5 keeps its icon";
    std::set<std::string> wished;
    for (const auto& request : icons.latest()) wished.insert(std::string(request.entry.name));
    EXPECT_EQ(wished, (std::set<std::string>{"A new one", "Game 3b"}));
    // The new one stands in its place at once; the others glide.
    EXPECT_FALSE(driver->list->layout.items[0].moving);
    EXPECT_DOUBLE_EQ(driver->list->layout.items[0].x, driver->list->layout.items[0].destination.x);
    EXPECT_TRUE(driver->list->layout.items[1].moving);
    icons.answerLatest();
    frame(*driver);
    EXPECT_EQ(icons.taken, takenBefore + 2);

    // The selected game gone: its neighbour after it is selected.
    names.erase(names.begin() + 2);
    keys.erase(keys.begin() + 2);
    mailbox.post(testsupport::gridOf(names, 3, keys));
    frame(*driver);
    EXPECT_EQ(driver->selectedName(), "Game 2");
    // An empty list: nothing selected, the caption says what to do.
    driver->emptyCaption = "No games yet";
    mailbox.post(testsupport::gridOf({}, 5));
    frame(*driver);
    EXPECT_EQ(driver->captionBand->text(), "No games yet");
}

TEST_F(DriverTest, ANewRevisionAsksAgainForIconsThatCouldNotBeHad) {
    icons.answerAtOnce = true;
    icons.atOnceKind = IconKind::Failed;
    auto driver = make(3);
    frame(*driver);
    ASSERT_EQ(driver->frameNumber, 1);
    const int failedLayer = driver->list->layout.items[1].layer;
    ASSERT_GT(failedLayer, 0);
    icons.atOnceKind = IconKind::Icon;
    icons.atOnceByte = 42;
    // The same games in a new list: the failed tiles stay until their answers replace them in place.
    mailbox.post(testsupport::gridOf(testsupport::numberedNames(3), 2));
    gl.clear();
    frame(*driver);
    frame(*driver);
    EXPECT_EQ(icons.latest().size(), 3u);
    const auto uploads = gl.named("TexSubImage3D");
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(driver->list->layout.items[1].layer, failedLayer);
    EXPECT_EQ(uploads[0].firstByte, 42);
}

TEST_F(DriverTest, AnEmptyGridSaysWhatToDoAndAsksForNothing) {
    auto driver = make(0);
    driver->emptyCaption = "No games yet";
    frame(*driver);
    EXPECT_EQ(driver->frameNumber, 1);
    EXPECT_EQ(driver->captionBand->text(), "No games yet");
    EXPECT_TRUE(icons.latest().empty());
    EXPECT_EQ(gl.named("DrawArrays").size(), 2u);  // the background and the caption
}

TEST_F(DriverTest, PressesMoveOnceEachInTheirOrderAndTheShuffleKeepsTheSelectedGame) {
    auto driver = shown(13);

    inputs.Back = true;
    for (int i = 0; i < 5; ++i) frame(*driver);
    EXPECT_EQ(driver->background->shaderNumber, 1);  // held: switched once
    inputs.Back = false;
    frame(*driver);
    inputs.Back = true;
    frame(*driver);
    EXPECT_EQ(driver->background->shaderNumber, 0);
    inputs.Back = false;

    // Up is handled before the shuffle: from 0 up goes to 12, and the game there stays selected wherever the
    // shuffle puts it.
    const std::string twelfth = "Game 12";
    inputs.AlternatePrevious = true;
    tap(*driver, &ActiveInputs::Up, &opengl::InputPresses::Up);
    inputs.AlternatePrevious = false;
    EXPECT_EQ(driver->selectedName(), twelfth);
    EXPECT_TRUE(driver->list->layout.shuffled);
    driver->list->select(0);
    frame(*driver);
    // Two taps between two frames: two steps.
    inputs.pressed.Down = 2;
    frame(*driver);
    inputs.pressed.Down = 0;
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 12);
    tap(*driver, &ActiveInputs::Left, &opengl::InputPresses::Left);
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 12) << "the last row holds one";
    tap(*driver, &ActiveInputs::Up, &opengl::InputPresses::Up);
    tap(*driver, &ActiveInputs::Right, &opengl::InputPresses::Right);
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 7);
    tap(*driver, &ActiveInputs::Left, &opengl::InputPresses::Left);
    tap(*driver, &ActiveInputs::Left, &opengl::InputPresses::Left);
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 11) << "wraps in its row";
    // Held without a press (a key down since before the window opened): nothing until it repeats.
    inputs.Down = true;
    frame(*driver);
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 11);
    inputs = {};
    // Inputs that drive nothing.
    inputs.Activate = inputs.AlternateActivate = inputs.AlternateBack = inputs.Next = inputs.Previous =
        inputs.AlternateNext = true;
    frame(*driver);
    EXPECT_EQ(driver->list->selection.itemOrderNumber, 11);
    EXPECT_EQ(driver->background->shaderNumber, 0);
}

TEST_F(DriverTest, ContinuousActionsScaleWithTheFramesDuration) {
    icons.answerAtOnce = true;
    auto driver = make(3);
    inputs.AlternateUp = true;
    frame(*driver, 5 * second);  // the first frame has no duration: nothing changes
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

TEST_F(DriverTest, SmallerIconsGrowThePoolAndTheIconsComeBack) {
    auto driver = shown(2000);
    const int before = int(driver->icons->layers().size());
    inputs.AlternateDown = true;
    for (int k = 0; k < 20; ++k) frame(*driver, second / 4);  // a fifth smaller each frame, down to the limit
    inputs = {};
    for (int k = 0; k < 3; ++k) frame(*driver);
    EXPECT_GT(int(driver->icons->layers().size()), before);
    EXPECT_LE(int(driver->icons->layers().size()), launcher::list::maximumPoolLayers);
    icons.answerLatest();
    for (int k = 0; k < 40; ++k) frame(*driver);
    // As many icons in view as the pool holds, the rest on the placeholder.
    const auto& list = *driver->list;
    const auto view = list.inView(16.0 / 9.0);
    int withLayer = 0;
    for (int position = view.first; position < view.last; ++position) {
        withLayer += list.layout.items[std::size_t(list.layout.itemOrder[std::size_t(position)])].layer > 0;
    }
    EXPECT_EQ(withLayer, std::min(view.last - view.first, int(driver->icons->layers().size()) - 1));
}

TEST_F(DriverTest, TimesGivenToTheBackground) {
    auto driver = make(0);
    gl.clear();
    frame(*driver, 2 * second);
    // Several uniforms go through Uniform1f, so the calls are told apart by location. The result
    // covers all frames since the last clear, oldest first.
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
    // iTime counts from the start and is already 2 s, while the time since the previous frame is
    // still 0.
    EXPECT_EQ(times(), (std::vector<double>{2}));
    frame(*driver, second / 4);
    EXPECT_EQ(deltas().back(), 0.25);
    // A switch at 12.5 s: the next frame's iTime counts from there and iFrame restarts.
    now = driver->startTime + 12'500'000'000;
    inputs.Back = true;
    gl.clear();
    // An advance of 0 leaves the clock at exactly 12.5 s. The press is handled before the
    // background is drawn, so this very frame already shows time 0.
    frame(*driver, 0);
    EXPECT_FLOAT_EQ(float(times().back()), 0.0f);
    inputs.Back = false;
    gl.clear();
    frame(*driver, second);
    EXPECT_FLOAT_EQ(float(times().back()), 1.0f);
    // Stays at -1, which no frame count equals, if the uniform was not sent.
    double iFrame = -1;
    for (const auto& c : gl.named("Uniform1f")) {
        if (c[0] == gl.location("iFrame")) iFrame = c[1];
    }
    // The frame that switched was number 0, so the next one is 1.
    EXPECT_EQ(iFrame, 1);
}

TEST_F(DriverTest, ABackgroundThatFailsIsReportedAndTheGridStillShows) {
    gl.compileStatus = 0;
    icons.answerAtOnce = true;
    auto driver = make(1);
    gl.compileStatus = 1;
    EXPECT_EQ(printed(),
              "NewBackground couldn't create shader (newShader couldn't create program (newShader couldn't compile "
              "vertex shader))\n");
    ASSERT_FALSE(driver->background.has_value());
    frame(*driver);
    gl.clear();
    frame(*driver);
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
    icons.answerAtOnce = true;
    auto driver = make(2, true);
    auto reloads = [&] {
        int count = 0;
        for (const auto& c : gl.named("ShaderSource")) count += c.text.find("// debug shader") != std::string::npos;
        return count;
    };
    gl.clear();
    for (int i = 0; i < 61; ++i) frame(*driver, second / 10);
    std::filesystem::current_path(previous);
    EXPECT_EQ(reloads(), 2);  // frames 0 and 60
    EXPECT_EQ(gl.named("DrawArrays").size(), 61u);  // background only: no grid in debug mode
    // Frames every 0.1 s from the start: the first frame more than a second after it reports the 10 before.
    EXPECT_EQ(printed().substr(0, 7), "10 fps\n");
}

TEST_F(DriverTest, AFrameAllocatesNothingAndDrawsOnlyTheScreenWhateverTheLibrary) {
    auto driver = shown(10'000);
    for (int k = 0; k < 60; ++k) frame(*driver);
    gl.recording = false;
    // A layout pass over the 10,000 each frame; within a row's count, so that the icons wanted stay the same.
    inputs.AlternateUp = true;
    testsupport::allocations = 0;
    testsupport::countingAllocations = true;
    for (int i = 0; i < 10; ++i) frame(*driver);
    testsupport::countingAllocations = false;
    EXPECT_EQ(testsupport::allocations, 0);
    EXPECT_GT(gl.callCount, 0u);
    inputs = {};
    gl.recording = true;
    for (int k = 0; k < 60; ++k) frame(*driver);
    gl.clear();
    frame(*driver);
    EXPECT_LE(driver->list->render.drawnCount(), 36u);
    EXPECT_LE(driver->list->layout.movingItems.size(), 36u);
}

TEST_F(DriverTest, TheCaptionFollowsTheSelectionAndUploadsOnlyWhenItChanges) {
    icons.answerAtOnce = true;
    auto driver = make(std::vector<std::string>{"Alpha", "Beta"});
    frame(*driver);
    EXPECT_EQ(driver->captionBand->text(), "Alpha");
    EXPECT_EQ(driver->captionBand->uploads, 1);
    gl.recording = false;
    testsupport::allocations = 0;
    testsupport::countingAllocations = true;
    for (int i = 0; i < 5; ++i) frame(*driver);
    testsupport::countingAllocations = false;
    EXPECT_EQ(testsupport::allocations, 0);
    EXPECT_EQ(driver->captionBand->uploads, 1);
    tap(*driver, &ActiveInputs::Right, &opengl::InputPresses::Right);
    EXPECT_EQ(driver->captionBand->text(), "Beta");
    EXPECT_EQ(driver->captionBand->uploads, 2);
}

// Types `text` into the next frame, as the window system's character events bring it.
void typeInto(ActiveInputs& inputs, std::u32string_view text) {
    for (char32_t c : text) inputs.type(c);
}

TEST_F(DriverTest, TypingFiltersTheGridToWhatItFindsTheBestFirstAndTheBandSaysSo) {
    icons.answerAtOnce = true;
    auto driver = make(std::vector<std::string>{"Alpha", "Puzzle Zel", "The Legend of Zelda", "Zeal", "Zelda II"});
    frame(*driver);
    tap(*driver, &ActiveInputs::Right, &opengl::InputPresses::Right);
    ASSERT_EQ(driver->selectedName(), "Puzzle Zel");
    auto shownNames = [&] {
        std::vector<std::string> names;
        for (const auto* entry : driver->shown) names.emplace_back(entry->name);
        return names;
    };
    typeInto(inputs, U"z");
    frame(*driver);
    inputs.typedCount = 0;
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Zeal", "Zelda II", "Puzzle Zel", "The Legend of Zelda"}));
    typeInto(inputs, U"EL");  // as the layout makes them, letter case folded
    frame(*driver);
    inputs.typedCount = 0;
    // From the first word, then from a later one; the best selected.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Zelda II", "Puzzle Zel", "The Legend of Zelda"}));
    EXPECT_EQ(driver->selectedName(), "Zelda II");
    EXPECT_EQ(driver->captionBand->text(), "zEL \u00b7 3 games \u00b7 Zelda II");
    typeInto(inputs, U"-x");  // punctuation is not typed
    frame(*driver);
    inputs.typedCount = 0;
    EXPECT_EQ(driver->captionBand->text(), "zELx \u00b7 no games");
    EXPECT_TRUE(driver->shown.empty());
    inputs.pressed.Erase = 1;
    frame(*driver);
    inputs.pressed.Erase = 0;
    EXPECT_EQ(driver->filterText(), "zEL");
    tap(*driver, &ActiveInputs::Right, &opengl::InputPresses::Right);
    EXPECT_EQ(driver->selectedName(), "Puzzle Zel");
    // Escape clears it: every game again, the selected one still selected.
    inputs.pressed.Clear = 1;
    frame(*driver);
    inputs.pressed.Clear = 0;
    EXPECT_EQ(driver->shown.size(), 5u);
    EXPECT_EQ(driver->selectedName(), "Puzzle Zel");
    EXPECT_EQ(driver->captionBand->text(), "Puzzle Zel");
    // A new list while a filter is typed: the filter applies to it.
    typeInto(inputs, U"zeal");
    frame(*driver);
    inputs.typedCount = 0;
    mailbox.post(testsupport::gridOf({"Alpha", "Zeal", "Zealot"}, 2));
    frame(*driver);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Zeal", "Zealot"}));
}

TEST_F(DriverTest, HeldArrowsRepeatAfterADelayFasterTheLongerAndATapMovesExactlyOne) {
    auto driver = shown(1200);
    auto row = [&] { return driver->list->selection.itemOrderNumber / 6; };
    // A tap shorter than a frame, and two in one frame.
    inputs.pressed.Down = 1;
    frame(*driver);
    EXPECT_EQ(row(), 1);
    inputs.pressed.Down = 2;
    frame(*driver);
    inputs.pressed.Down = 0;
    EXPECT_EQ(row(), 3);
    // Held: one step at the press, none until 0.4 s, then faster and faster.
    inputs.Down = true;
    inputs.pressed.Down = 1;
    frame(*driver, 10'000'000);
    inputs.pressed.Down = 0;
    EXPECT_EQ(row(), 4);
    const std::int64_t pressedAt = now;
    while (now - pressedAt < 390'000'000) frame(*driver, 10'000'000);
    EXPECT_EQ(row(), 4) << "no repeat before 0.4 s";
    frame(*driver, 10'000'000);
    frame(*driver, 10'000'000);
    EXPECT_EQ(row(), 5) << "the first repeat at 0.4 s";
    while (now - pressedAt < 3 * second) frame(*driver, 16'700'000);
    EXPECT_GE(row() - 3, 167) << "1,000 games crossed in 3 s";
    // Held on, it stops at the last row rather than wrapping.
    for (int k = 0; k < 200; ++k) frame(*driver, 16'700'000);
    EXPECT_EQ(row(), 199);
    inputs.Down = false;
    frame(*driver);
    // A press at the last row still wraps.
    tap(*driver, &ActiveInputs::Down, &opengl::InputPresses::Down);
    EXPECT_EQ(row(), 0);
}

TEST_F(DriverTest, PagesTheEndsAndLettersJump) {
    icons.answerAtOnce = true;
    std::vector<std::string> names;
    for (const char* start : {"Alpha", "Beta", "Gamma"}) {
        for (int k = 0; k < 30; ++k) names.push_back(fmt::format("{} {:02}", start, k));
    }
    auto driver = make(names);
    frame(*driver);
    auto at = [&] { return driver->list->selection.itemOrderNumber; };
    tap(*driver, &ActiveInputs::PageDown, &opengl::InputPresses::PageDown);
    EXPECT_EQ(at(), 18) << "three rows: those wholly in view";
    tap(*driver, &ActiveInputs::PageUp, &opengl::InputPresses::PageUp);
    tap(*driver, &ActiveInputs::PageUp, &opengl::InputPresses::PageUp);
    EXPECT_EQ(at(), 0) << "stops at the first row";
    tap(*driver, &ActiveInputs::Last, &opengl::InputPresses::Last);
    EXPECT_EQ(at(), 89);
    tap(*driver, &ActiveInputs::First, &opengl::InputPresses::First);
    EXPECT_EQ(at(), 0);
    tap(*driver, &ActiveInputs::NextLetter, &opengl::InputPresses::NextLetter);
    EXPECT_EQ(at(), 30);
    EXPECT_EQ(driver->captionBand->text(), "B \u00b7 Beta 00");
    tap(*driver, &ActiveInputs::NextLetter, &opengl::InputPresses::NextLetter);
    tap(*driver, &ActiveInputs::NextLetter, &opengl::InputPresses::NextLetter);
    EXPECT_EQ(at(), 60) << "no letter after the last";
    tap(*driver, &ActiveInputs::Right, &opengl::InputPresses::Right);
    EXPECT_EQ(driver->captionBand->text(), "Gamma 01");
    tap(*driver, &ActiveInputs::PreviousLetter, &opengl::InputPresses::PreviousLetter);
    EXPECT_EQ(at(), 60) << "first to the start of its own letter";
    tap(*driver, &ActiveInputs::PreviousLetter, &opengl::InputPresses::PreviousLetter);
    EXPECT_EQ(at(), 30);
    EXPECT_EQ(driver->captionBand->text(), "B \u00b7 Beta 00");
}

TEST_F(DriverTest, TheSelectionIsKeptWhenItComesToRestAndTakenAtTheStart) {
    icons.answerAtOnce = true;
    std::vector<std::string> kept;
    auto driver = std::make_unique<launcher::launcher>(testsupport::gridOf(testsupport::numberedNames(100)), &mailbox,
                                                       icons, false, out, [this] { return now; });
    driver->keepSelection = [&](std::string_view key) { kept.emplace_back(key); };
    driver->Started(gl);
    frame(*driver);
    for (int k = 0; k < 3; ++k) tap(*driver, &ActiveInputs::Right, &opengl::InputPresses::Right);
    frame(*driver, second / 2);
    EXPECT_TRUE(kept.empty()) << "still moving";
    frame(*driver, second / 2);
    frame(*driver, 1);
    ASSERT_EQ(kept, (std::vector<std::string>{std::string(driver->selectedEntry()->key)}));
    for (int k = 0; k < 5; ++k) frame(*driver, second);
    EXPECT_EQ(kept.size(), 1u) << "once per place";

    // The next start selects it, in view at once; a key that names no game means the first.
    auto startingOn = [&](std::string key) {
        auto driver = std::make_unique<launcher::launcher>(testsupport::gridOf(testsupport::numberedNames(100)),
                                                           &mailbox, icons, false, out, [this] { return now; });
        driver->startKey = std::move(key);
        driver->Started(gl);
        frame(*driver);
        return driver;
    };
    auto next = startingOn("/games/Game 90#90");
    EXPECT_EQ(next->selectedName(), "Game 90");
    EXPECT_NEAR(next->list->scroll.current, next->list->scroll.target, 1e-9);
    EXPECT_EQ(startingOn("\x01garbage")->selectedName(), "Game 0");
}

TEST(RepeatAction, StepsAtThePressThenAfterTheDelayFasterAndFaster) {
    launcher::repeatAction action;
    constexpr std::int64_t ms = 1'000'000;
    EXPECT_EQ(action.repeats(0, 1, true), 0);
    int steps = 0;
    for (std::int64_t t = 10; t < 400; t += 10) steps += action.repeats(t * ms, 0, true);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(action.repeats(400 * ms, 0, true), 1);
    steps = 1;
    for (std::int64_t t = 410; t <= 3000; t += 10) steps += action.repeats(t * ms, 0, true);
    EXPECT_EQ(steps, 196);
    // A frame long after the one before (the window asleep meanwhile) counts as a quarter of a second held: from
    // 2.6 s to 2.85 s past the delay, 36.5 steps.
    const int afterPause = action.repeats(8000 * ms, 0, true);
    EXPECT_GE(afterPause, 36);
    EXPECT_LE(afterPause, 37);
    EXPECT_EQ(action.repeats(8010 * ms, 0, false), 0);
    EXPECT_EQ(action.repeats(8020 * ms, 1, true), 0) << "a new press starts over";
    EXPECT_EQ(action.repeats(8200 * ms, 0, true), 0);
}

// The panel's hint, found after the grid shows: in the band when it comes, and again whenever the selection rests.
TEST_F(DriverTest, TheBandPointsAtThePanelAfterTheStartAndWhenTheSelectionRests) {
    icons.answerAtOnce = true;
    auto driver = make(std::vector<std::string>{"Alpha", "Beta"});
    auto hint = std::make_shared<launcher::BandHint>();
    driver->bandHint = hint;
    int shown = 0;
    driver->gridShown = [&] { ++shown; };
    frame(*driver);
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
    tap(*driver, &ActiveInputs::Right, &opengl::InputPresses::Right);
    EXPECT_EQ(driver->captionBand->text(), "Beta");
    frame(*driver, 29 * second);
    EXPECT_EQ(driver->captionBand->text(), "Beta");
    EXPECT_EQ(shown, 1);
    // A hint that comes again shows until the selection moves.
    hint->set("21 more games found on this PC");
    frame(*driver);
    EXPECT_EQ(driver->captionBand->text(), "21 more games found on this PC");
    tap(*driver, &ActiveInputs::Left, &opengl::InputPresses::Left);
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
    testsupport::FakeIconSource icons;
    std::FILE* out = std::tmpfile();
    auto ran = launcher::Run(testsupport::gridOf({"a", "b", "c"}), nullptr, icons, false, out);
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().message().starts_with(
        "run couldn't start OpenGL (Start couldn't run OpenGL (run couldn't create window ("))
        << ran.error().message();
    EXPECT_TRUE(icons.wishes.empty());
    std::fclose(out);
}

}  // namespace
#endif
