/*
 * Checks the launcher's icon grid at three levels: the layout arithmetic on its own, the selection
 * moves as pure functions of the grid's dimensions, and the whole list drawing into a recording GL
 * context. Lengths on both axes are fractions of the window's width. Two numberings run through
 * the tests: items are indexed by item number, while selections are positions in the grid, and
 * itemOrder maps a position to its item. The list tests drive Render frame by frame, since each
 * frame advances the animation and the scrolling, and then read the layout's state or the recorded
 * GL calls. Many clear the recording first, so that setup calls don't count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "launcher/list/list.hpp"
#include "launcher/list/pool.hpp"
#include "support/recording_context.hpp"

namespace {

using launcher::list::dimensions;
using launcher::list::List;
using launcher::list::selection;
using testsupport::RecordingContext;

// Turns the layout's fractions of the window width into pixels, so the expected numbers can be
// read as positions on a 1920 pixel wide screen.
constexpr double width = 1920;

TEST(Layout, InitialGridOnAFullHDWindow) {
    auto layout = launcher::list::newLayout(13);
    EXPECT_EQ(layout.itemsPerRow(), 6);
    const dimensions d = layout.dimensions();
    EXPECT_EQ(d.rowCount, 3);
    EXPECT_EQ(d.itemCount, 13);
    // Size 0.1 and gap 0.065 give a pitch of 0.165, or 316.8 pixels. Six icons and five gaps take
    // 0.925 of the width, which leaves 0.0375 at each side, so the first centre is at 0.0375 +
    // 0.05 = 0.0875, or 168 pixels. A seventh icon would need 1.09.
    EXPECT_NEAR(layout.itemSize * width, 192, 1e-9);
    EXPECT_NEAR(layout.gapThickness * width, 124.8, 1e-9);
    for (int i = 0; i < 13; ++i) {
        const auto& item = layout.items[i];
        EXPECT_EQ(item.number, i);
        // Destinations are centres, not corners. Item 8 is in column 2 of row 1: x = 168 + 2 x
        // 316.8 = 801.6 and y = 168 + 316.8 = 484.8.
        EXPECT_NEAR(item.destination.x * width, 168 + (i % 6) * 316.8, 1e-6) << i;
        EXPECT_NEAR(item.destination.y * width, 168 + (i / 6) * 316.8, 1e-6) << i;
        // One animation step from the corner: a quarter of the way.
        EXPECT_NEAR(item.x, 0.25 * item.destination.x, 1e-12);
        EXPECT_NEAR(item.y, 0.25 * item.destination.y, 1e-12);
        // The selected first item grows to the selected size from the start, as after any move.
        EXPECT_DOUBLE_EQ(item.targetSize, i == 0 ? 0.15 : 0.1) << i;
        // Size closes half of the remaining distance in a step, where position closes a quarter:
        // 0.1 + 0.5 x (0.15 - 0.1) = 0.125.
        EXPECT_DOUBLE_EQ(item.size, i == 0 ? 0.125 : 0.1) << i;  // one animation step towards it
    }
}

// Left and right wrap inside the row, up and down inside the column. Where the target row is too
// short for the column, the move lands on the last item: from 1 up, or from 7 down, column 1 of
// the last row does not exist, so both give 12. A row with a single item maps left and right onto
// itself.
TEST(Selection, MovesWrapWithinRowsAndColumns) {
    struct Case {
        int itemCount;
        int from;
        char move;
        int to;
    };
    // 13 items in rows of 6, 6 and 1; then 12 items, a full last row.
    const Case cases[] = {
        {13, 1, 'U', 12}, {13, 0, 'U', 12}, {13, 7, 'D', 12}, {13, 12, 'D', 0}, {13, 6, 'L', 11},
        {13, 11, 'R', 6}, {13, 12, 'L', 12}, {13, 12, 'R', 12}, {13, 8, 'U', 2},  {13, 2, 'D', 8},
        {13, 5, 'R', 0},  {13, 0, 'L', 5},   {12, 2, 'U', 8},   {12, 8, 'D', 2},  {12, 6, 'L', 11},
        {12, 11, 'R', 6}, {1, 0, 'U', 0},    {1, 0, 'D', 0},    {1, 0, 'L', 0},   {1, 0, 'R', 0},
    };
    for (const Case& c : cases) {
        // The fields are items per row, rows and items. The row count rounds up: 13 items give 18
        // / 6 = 3 rows, 12 give 17 / 6 = 2.
        const dimensions d{6, (6 + c.itemCount - 1) / 6, c.itemCount};
        const selection s{c.from};
        const selection moved = c.move == 'U'   ? s.moveUp(d)
                                : c.move == 'D' ? s.moveDown(d)
                                : c.move == 'L' ? s.moveLeft(d)
                                                : s.moveRight(d);
        EXPECT_EQ(moved.itemOrderNumber, c.to) << c.itemCount << " items, " << c.from << " " << c.move;
    }
    // With no rows and no items there is nothing to wrap around, so a move has to leave the
    // selection at 0 and must not divide by the zero counts.
    const dimensions empty{6, 0, 0};
    EXPECT_EQ(selection{0}.moveUp(empty).itemOrderNumber, 0);
    EXPECT_EQ(selection{0}.moveRight(empty).itemOrderNumber, 0);
}

TEST(Layout, SizeAndSpacingLimits) {
    auto layout = launcher::list::newLayout(4);
    // Taking 95% off 0.1 would leave 0.005, so the lower limit of 0.01 applies.
    layout.DecreaseSize(0.95);
    EXPECT_DOUBLE_EQ(layout.itemSize, 0.01);

    layout = launcher::list::newLayout(4);
    for (int i = 0; i < 100; ++i) {
        layout.IncreaseSize(0.5);
        // Checked after every step, because the limit must hold on the way up and not just at the
        // end. It is what two gaps leave of the width: 1 - 2 x 0.065 = 0.87.
        ASSERT_LE(layout.itemSize, 0.87 + 1e-12);
    }
    EXPECT_NEAR(layout.itemSize, 0.87, 1e-12);
    // A size change resets every size at once; the selected item grows again.
    EXPECT_DOUBLE_EQ(layout.items[1].size, layout.itemSize);
    EXPECT_DOUBLE_EQ(layout.items[0].targetSize, 1.5 * layout.itemSize);

    layout = launcher::list::newLayout(4);
    layout.DecreaseSpacing(0.98);
    // 0.065 x 0.02 = 0.0013 is still kept as a gap, but halving that to 0.00065 snaps to exactly
    // 0.
    EXPECT_NEAR(layout.gapThickness, 0.0013, 1e-12);
    layout.DecreaseSpacing(0.5);
    EXPECT_EQ(layout.gapThickness, 0.0);
    layout.IncreaseSpacing(0.5);
    // Scaling a gap of 0 would leave it at 0 forever, so growth has to start from a small base:
    // 0.0015 is 0.001 x 1.5.
    EXPECT_DOUBLE_EQ(layout.gapThickness, 0.0015);
    for (int i = 0; i < 100; ++i) layout.IncreaseSpacing(1);
    EXPECT_DOUBLE_EQ(layout.gapThickness, 0.45);  // 2 x gap + size = 1
    EXPECT_DOUBLE_EQ(layout.items[2].size, 0.1);   // spacing leaves sizes alone
}

TEST(Layout, IconsTooLargeForARowStillGetOnePerRow) {
    auto layout = launcher::list::newLayout(3);
    layout.IncreaseSize(100);  // 0.87: the computed count is 0
    EXPECT_EQ(layout.itemsPerRow(), 1);
    const dimensions d = layout.dimensions();
    EXPECT_EQ(d.rowCount, 3);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(layout.items[i].destination.x, layout.items[0].destination.x);
    EXPECT_GT(layout.items[1].destination.y, layout.items[0].destination.y);
    // With one column, down steps through the items and wraps from the last to the first, while
    // right stays where it is.
    EXPECT_EQ(selection{0}.moveDown(d).itemOrderNumber, 1);
    EXPECT_EQ(selection{2}.moveDown(d).itemOrderNumber, 0);
    EXPECT_EQ(selection{1}.moveRight(d).itemOrderNumber, 1);
}

TEST(Layout, ShuffleIsAPermutationThatFollowsTheSelectedItem) {
    auto layout = launcher::list::newLayout(20);
    // Position 7 holds item 7 as long as the order is unshuffled, which is why the check after the
    // shuffle can look for item 7.
    layout.setSelection(7);
    std::mt19937_64 first(42);
    layout.Shuffle(first);
    // Sorting a copy shows that no item was lost or doubled; the layout's own order is still
    // needed below.
    std::vector<int> sorted = layout.itemOrder;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(layout.itemOrder[layout.selectedItemOrderNumber], 7);
    // Destinations follow the new order.
    const int at0 = layout.itemOrder[0];
    EXPECT_NEAR(layout.items[at0].destination.x * width, 168, 1e-6);

    // The same seed gives the same order.
    auto again = launcher::list::newLayout(20);
    again.setSelection(7);
    // A fresh engine is needed, since the first one has advanced through its sequence.
    std::mt19937_64 second(42);
    again.Shuffle(second);
    EXPECT_EQ(again.itemOrder, layout.itemOrder);
}

// GoogleTest builds a new fixture for each test, so each starts with an empty recording. A list
// local to a test body is destroyed before the context it was given.
class ListTest : public ::testing::Test {
protected:
    RecordingContext gl;
};

TEST_F(ListTest, ShuffleKeepsTheSelectedItemSelectedWhereverItGoes) {
    List list = List(13, gl);
    list.SelectRight();
    list.SelectRight();
    ASSERT_EQ(list.selection.itemOrderNumber, 2);
    EXPECT_DOUBLE_EQ(list.layout.items[2].targetSize, 0.15);
    list.Shuffle();
    EXPECT_EQ(list.selectedItem(), 2);
    EXPECT_EQ(list.layout.itemOrder[std::size_t(list.selection.itemOrderNumber)], 2);
    // The position is kept both in the list and in the layout, and the two must agree after a
    // shuffle: one drives the moves, the other which icon is enlarged.
    EXPECT_EQ(list.layout.selectedItemOrderNumber, list.selection.itemOrderNumber);
    for (int i = 0; i < 13; ++i) {
        EXPECT_DOUBLE_EQ(list.layout.items[std::size_t(i)].targetSize, i == 2 ? 0.15 : 0.1) << i;
    }
}

TEST_F(ListTest, ScrollsOnlyWhenTheSelectionLeavesTheVisibleBand) {
    List list = List(30, gl);  // 5 rows
    const double aspect = 16.0 / 9.0;
    // Enough frames for the icons and the scroll to settle within the tolerances below.
    for (int frame = 0; frame < 60; ++frame) list.Render(aspect);
    // The first row keeps the side margin above it: the view neither follows the icons gliding in from the
    // corner nor shows the gap above the first row.
    const double firstTarget = 0;
    EXPECT_NEAR(list.scroll.target, firstTarget, 1e-9);
    EXPECT_NEAR(list.scroll.current, firstTarget, 1e-9);
    const auto& first = list.layout.items[list.layout.itemOrder[0]];
    EXPECT_NEAR(first.y, first.x, 1e-12);  // top margin = side margin

    // Row 1 has its centre at 0.2525, so its icon and bottom gap end at 0.3675, well above the
    // view's lower edge at 1 / aspect = 0.5625.
    list.SelectBelow();  // row 1 lies inside the band: no jump
    for (int frame = 0; frame < 60; ++frame) {
        list.Render(aspect);
        EXPECT_NEAR(list.scroll.current, firstTarget, 1e-9);
    }

    list.SelectBelow();
    list.SelectBelow();  // row 3: its bottom gap meets the bottom edge
    for (int frame = 0; frame < 60; ++frame) list.Render(aspect);
    const double rowY = 0.0875 + 3 * 0.165;
    // Scroll is added to y, so a negative value moves the grid up. Row 3 is centred at 0.5825 and
    // ends, gap included, at 0.6975, which gives 0.5625 - 0.6975 = -0.135.
    EXPECT_NEAR(list.scroll.target, 0.5625 - (rowY + 0.05 + 0.065), 1e-9);
    EXPECT_NEAR(list.scroll.current, list.scroll.target, 1e-9);

    list.SelectAbove();  // row 2 is visible again: no change
    for (int frame = 0; frame < 60; ++frame) list.Render(aspect);
    EXPECT_NEAR(list.scroll.target, 0.5625 - (rowY + 0.05 + 0.065), 1e-9);
}

TEST_F(ListTest, ThePoolKeepsThePlaceholderInLayerZeroAndUploadsIntoTheOthers) {
    launcher::list::iconPool pool(gl);
    EXPECT_EQ(pool.driverLayers(), 2048);
    // The limit is the smaller of the driver's and the pool's own; here the pool's applies, with
    // the 64 layer driver below it is the other way round.
    EXPECT_EQ(pool.layerLimit(), launcher::list::maximumPoolLayers);
    pool.allocate(5);
    const auto images = gl.named("TexImage3D");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].arguments, (std::vector<double>{0x8C1A, 0, 0x1908, 256, 256, 5, 0, 0x1908, 0x1401}));
    const auto parameters = gl.named("TexParameteri");
    ASSERT_EQ(parameters.size(), 4u);
    EXPECT_EQ(parameters[0].arguments, (std::vector<double>{0x8C1A, 0x2801, 0x2601}));
    EXPECT_EQ(parameters[1].arguments, (std::vector<double>{0x8C1A, 0x2800, 0x2601}));
    EXPECT_EQ(parameters[2].arguments, (std::vector<double>{0x8C1A, 0x2802, 0x812F}));
    EXPECT_EQ(parameters[3].arguments, (std::vector<double>{0x8C1A, 0x2803, 0x812F}));
    const auto fills = gl.named("TexSubImage3D");
    ASSERT_EQ(fills.size(), 1u);
    // Argument 4 of this call is the layer offset: allocation itself fills layer 0. One layer is
    // 256 x 256 pixels of 4 bytes, 262144 in all.
    EXPECT_EQ(fills[0][4], 0);
    EXPECT_EQ(fills[0].byteCount, 262144u);
    EXPECT_EQ(fills[0].firstByte, launcher::list::placeholderColor[0]);

    gl.clear();
    // Ten bytes more than a layer needs: the surplus is accepted but not passed on, whereas data
    // one byte short is refused altogether.
    std::vector<std::uint8_t> icon(262144 + 10, 200);
    pool.upload(1, icon);
    pool.upload(0, icon);                                     // the placeholder stays
    pool.upload(5, icon);                                     // no such layer
    pool.upload(2, std::vector<std::uint8_t>(262143, 1));     // too short
    const auto uploads = gl.named("TexSubImage3D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].arguments, (std::vector<double>{0x8C1A, 0, 0, 0, 1, 256, 256, 1, 0x1908, 0x1401}));
    EXPECT_EQ(uploads[0].byteCount, 262144u);
    EXPECT_EQ(uploads[0].firstByte, 200);
    // A driver's limit below the pool's own.
    gl.maximumTextureLayers = 64;
    launcher::list::iconPool small(gl);
    small.allocate(1000);
    EXPECT_EQ(small.layers(), 64);
}

TEST_F(ListTest, OneDrawOfTwoTrianglesPerIconInViewEachSamplingItsLayerTheSelectedOneLast) {
    List list(3, gl);
    list.Shuffle();  // grid positions change; layers stay with their items
    // Distinct layers, offset from the item numbers, let each vertex tell which item it belongs to
    // and show a mix-up of layer and item.
    for (int k = 0; k < 3; ++k) list.layout.items[std::size_t(k)].layer = 10 + k;
    list.texture = 77;
    gl.clear();
    list.Render(16.0 / 9.0);

    const auto uploads = gl.named("BufferData");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0][0], 0x8892);
    // Each icon takes 6 vertices of 5 floats (x, y, two texture coordinates, layer), so 30 floats
    // of 4 bytes; three icons make 360 bytes.
    EXPECT_EQ(uploads[0][1], 3 * 30 * 4);
    EXPECT_EQ(uploads[0][2], 0x88E4);
    const std::vector<float>& v = uploads[0].floats;
    ASSERT_EQ(v.size(), 90u);
    const float corners[6][4] = {{-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}, {-1, -1, 0, 0}, {1, 1, 1, 1}, {1, -1, 1, 0}};
    std::vector<int> drawnItems;
    for (int k = 0; k < 3; ++k) {
        // The fifth float of an icon's first vertex is its layer; less 10 it is the item number,
        // whatever order the icons were drawn in.
        const int item = int(v[std::size_t(30 * k + 4)]) - 10;
        drawnItems.push_back(item);
        const auto& drawn = list.layout.items[std::size_t(item)];
        const double half = 0.5 * drawn.size;
        for (int vertex = 0; vertex < 6; ++vertex) {
            const float* f = v.data() + 30 * k + 5 * vertex;
            // The icons are still gliding, so this holds only if Render advances the animation
            // before it fills the buffer: the positions read after the frame have to be those
            // uploaded.
            EXPECT_FLOAT_EQ(f[0], float(drawn.x + corners[vertex][0] * half)) << k << "/" << vertex;
            EXPECT_FLOAT_EQ(f[1], float(drawn.y + corners[vertex][1] * half)) << k << "/" << vertex;
            EXPECT_EQ(f[2], corners[vertex][2]);
            EXPECT_EQ(f[3], corners[vertex][3]);
            EXPECT_EQ(f[4], float(10 + item));
        }
    }
    EXPECT_EQ(drawnItems.back(), list.selectedItem()) << "the enlarged icon on top of its neighbours";
    std::sort(drawnItems.begin(), drawnItems.end());
    EXPECT_EQ(drawnItems, (std::vector<int>{0, 1, 2}));

    const auto draws = gl.named("DrawArrays");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arguments, (std::vector<double>{4, 0, 18}));
    EXPECT_EQ(gl.named("BindTexture")[0].arguments, (std::vector<double>{0x8C1A, 77}));
    const auto uniforms = gl.named("Uniform1f");
    ASSERT_EQ(uniforms.size(), 2u);
    EXPECT_EQ(uniforms[0][0], gl.location("aspectRatio"));
    EXPECT_FLOAT_EQ(float(uniforms[0][1]), 16.0f / 9.0f);
    EXPECT_EQ(uniforms[1][0], gl.location("scroll"));
    EXPECT_FLOAT_EQ(float(uniforms[1][1]), float(list.scroll.current));
    EXPECT_EQ(gl.named("Uniform1i")[0].arguments, (std::vector<double>{double(gl.location("s_texture")), 0}));
}

TEST_F(ListTest, AFrameAnimatesAndDrawsOnlyWhatIsNearTheView) {
    const double aspect = 16.0 / 9.0;
    // Passing the aspect ratio tells the constructor what is in view before the first frame, and
    // so which icons need to glide.
    List list(10'000, gl, aspect);
    // Those in view glide in from the corner; the other 9,9xx stand in their places from the start.
    EXPECT_LE(list.layout.movingItems.size(), 60u);
    EXPECT_DOUBLE_EQ(list.layout.items[9999].y, list.layout.items[9999].destination.y);
    for (int frame = 0; frame < 120; ++frame) list.Render(aspect);
    EXPECT_TRUE(list.layout.movingItems.empty()) << "all at rest";
    // Four rows of six: row 3 starts at 0.5825 - 0.05 = 0.5325, just inside the view's height of
    // 0.5625, and row 4 starts beyond it.
    EXPECT_EQ(list.render.drawnCount(), 24u);
    // A jump to the last row: the view glides there, drawing a screen at a time.
    list.SelectAbove();
    std::size_t mostDrawn = 0, mostMoving = 0;
    for (int frame = 0; frame < 120; ++frame) {
        list.Render(aspect);
        mostDrawn = std::max(mostDrawn, list.render.drawnCount());
        mostMoving = std::max(mostMoving, list.layout.movingItems.size());
    }
    EXPECT_LE(mostDrawn, 36u);
    EXPECT_LE(mostMoving, 2u) << "the selection's old and new icon";
    // Rows count from 0: 10,000 items in rows of 6 make 1667 rows, the last holding 4. Up from the
    // first row wraps to it.
    EXPECT_EQ(list.inView(aspect).lastRow, 1666);
    // A shuffle moves what is near the view; the rest is in its new place at once.
    list.Shuffle();
    EXPECT_LE(list.layout.movingItems.size(), 120u);
    for (int frame = 0; frame < 120; ++frame) {
        list.Render(aspect);
        mostDrawn = std::max(mostDrawn, list.render.drawnCount());
    }
    EXPECT_LE(mostDrawn, 100u);
    EXPECT_TRUE(list.layout.movingItems.empty());
}

TEST(Layout, ANewListKeepsWhereItemsStandAndPutsNewOnesInPlace) {
    auto layout = launcher::list::newLayout(4);
    for (int frame = 0; frame < 100; ++frame) layout.updatePositions();
    const auto before = layout.items;
    // Item 0 gone, a new one before item 2; the selection goes to the item that was 3.
    const std::vector<int> previous = {1, -1, 2, 3};
    // Entry i of the second argument is the old number of new item i, or -1 for a new one. Old
    // positions and sizes have to be carried over by this mapping, not by index.
    layout.replaceItems(4, previous, 3);
    EXPECT_EQ(layout.selectedItemOrderNumber, 3);
    EXPECT_DOUBLE_EQ(layout.items[3].targetSize, 0.15);
    EXPECT_DOUBLE_EQ(layout.items[0].targetSize, 0.1);
    // Old item 1 becomes item 0: it keeps x = 0.2525 for now and has 0.0875 as its destination.
    EXPECT_DOUBLE_EQ(layout.items[0].x, before[1].x) << "glides from where it stood";
    EXPECT_TRUE(layout.items[0].moving);
    EXPECT_DOUBLE_EQ(layout.items[1].x, layout.items[1].destination.x) << "new: in its place at once";
    EXPECT_DOUBLE_EQ(layout.items[1].y, layout.items[1].destination.y);
    EXPECT_FALSE(layout.items[2].moving) << "the same place as before";

    // A shuffled order keeps the old ones' order and puts new ones after them.
    std::mt19937_64 random(3);
    layout.Shuffle(random);
    std::vector<int> order = layout.itemOrder;
    layout.replaceItems(5, std::vector<int>{0, 1, 2, 3, -1}, 0);
    order.push_back(4);
    EXPECT_EQ(layout.itemOrder, order);
}

TEST_F(ListTest, ProgramAndVertexLayout) {
    List list = List(2, gl);
    const auto sources = gl.named("ShaderSource");
    ASSERT_EQ(sources.size(), 2u);
    // Height is measured in window widths too, hence the aspect ratio: at 16:9 the bottom edge, y
    // + scroll = 0.5625, gives -(0.5625 x 2 x 16 / 9) + 1 = -1.
    EXPECT_NE(sources[0].text.find("gl_Position = vec4(position.x * 2.0 - 1.0, -(position.y + scroll) * 2.0 * "
                                   "aspectRatio + 1.0, 0.0, 1.0);"),
              std::string::npos);
    EXPECT_NE(sources[1].text.find("fragColor = vec4(texture(s_texture, v_texCoord).rgb, 0.8);"), std::string::npos);
    EXPECT_EQ(gl.named("BindFragDataLocation")[0].text, "fragColor");
    const auto pointers = gl.named("VertexAttribPointer");
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0].arguments,
              (std::vector<double>{double(gl.location("position")), 2, 0x1406, 0, 20, 0}));
    // The stride of 20 bytes is five floats. The texture coordinate starts after the two position
    // floats, at byte 8, and has a third component for the layer; this must match the order in
    // which Render writes the vertices.
    EXPECT_EQ(pointers[1].arguments,
              (std::vector<double>{double(gl.location("a_texCoord")), 3, 0x1406, 0, 20, 8}));
}

TEST_F(ListTest, AnEmptyGridAllocatesNothingAndDrawsNothing) {
    List list = List(0, gl);
    EXPECT_TRUE(gl.named("TexImage3D").empty());
    EXPECT_TRUE(gl.named("TexSubImage3D").empty());
    // None of these may index an item or divide by a row count, as the grid has neither items nor
    // rows.
    list.SelectAbove();
    list.SelectBelow();
    list.SelectLeft();
    list.SelectRight();
    list.Shuffle();
    list.layout.IncreaseSize(0.5);
    // Drops the calls made during construction, so that the checks below see just what Render
    // issues.
    gl.clear();
    list.Render(16.0 / 9.0);
    EXPECT_EQ(list.selection.itemOrderNumber, 0);
    EXPECT_TRUE(gl.named("DrawArrays").empty());
    EXPECT_TRUE(gl.named("BufferData").empty());
}

}  // namespace
