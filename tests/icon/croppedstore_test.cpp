#include "icon/croppedstore.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <thread>

#include "base/files.hpp"
#include "base/path.hpp"
#include "bitmap/color.hpp"
#include "bitmap/fixtures.hpp"
#include "live_memory.hpp"
#include "support/pictures.hpp"

namespace {

// A colourful opaque picture, so that every format has something to keep.
bitmap::RGBAPicture sample(int width, int height) {
    bitmap::RGBAPicture picture = bitmap::RGBAPicture::make(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = picture.pixels.data() + y * picture.stride + x * 4;
            // Multiplying before dividing keeps the ramp: at width 120 the last column gives 119 *
            // 255 / 120 = 252, while x / width alone would be 0.
            pixel[0] = static_cast<std::uint8_t>(x * 255 / width);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / height);
            pixel[2] = 128;
            pixel[3] = 255;
        }
    }
    return picture;
}

std::array<int, 4> pixelAt(const bitmap::RGBAPicture& picture, int x, int y) {
    const std::uint8_t* p = picture.pixels.data() + y * picture.stride + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(CreateIcon, KeepsTheSourceFormatAtTheIconSize) {
    const icon::CroppedStore maker(nullptr, 256);
    for (const std::string format : {"jpeg", "png", "gif"}) {
        SCOPED_TRACE(format);
        const std::string source = testsupport::encodePicture(sample(120, 90), format);
        auto made = maker.createIcon(source, {10, 5, 64});
        ASSERT_TRUE(made) << made.error().message();
        auto decoded = bitmap::Decode(*made);
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(decoded->format, format);
        EXPECT_EQ(decoded->bounds, (bitmap::Rectangle{0, 0, 256, 256}));
    }
}

TEST(CreateIcon, FillsThePartOutsideThePictureWithTransparentBlack) {
    const icon::CroppedStore maker(nullptr, 10);
    const std::string white = testsupport::encodePicture(testsupport::greyPicture(10, 10, [](int, int) { return 255; }), "png");
    const std::array<int, 4> opaqueWhite{255, 255, 255, 255}, transparent{0, 0, 0, 0};

    // Beyond the right and bottom edges: only the top-left quarter has picture.
    auto lowerRight = bitmap::Decode(maker.createIcon(white, {5, 5, 10}).value()).value();
    auto pixels = bitmap::RGBA(lowerRight);
    // The region covers 5 to 14 both ways and the picture ends at 9: icon pixel 1 is picture pixel
    // 6, pixel 8 would be 13.
    EXPECT_EQ(pixelAt(*pixels, 1, 1), opaqueWhite);
    EXPECT_EQ(pixelAt(*pixels, 8, 8), transparent);
    EXPECT_EQ(pixelAt(*pixels, 8, 1), transparent);
    EXPECT_EQ(pixelAt(*pixels, 1, 8), transparent);

    // Before the left and top edges: only the bottom-right quarter has picture.
    auto upperLeft = bitmap::Decode(maker.createIcon(white, {-5, -5, 10}).value()).value();
    pixels = bitmap::RGBA(upperLeft);
    EXPECT_EQ(pixelAt(*pixels, 8, 8), opaqueWhite);
    EXPECT_EQ(pixelAt(*pixels, 1, 1), transparent);

    // Entirely outside, even at the far end of the number range.
    for (const icon::Region region : {icon::Region{10, 0, 10}, icon::Region{0, -10, 10},
                                      icon::Region{std::numeric_limits<std::int64_t>::max(), 0, 10},
                                      icon::Region{std::numeric_limits<std::int64_t>::min(), 0, 10}}) {
        // Left 10 begins just past the last column, 9, and Top -10 ends at row -1. At the largest
        // Left the right edge, Left + 10, doesn't fit in 64 bits, so the overlap can't come from
        // that plain sum.
        auto outside = maker.createIcon(white, region);
        ASSERT_TRUE(outside) << outside.error().message();
        auto rgba = bitmap::RGBA(bitmap::Decode(*outside).value());
        EXPECT_EQ(pixelAt(*rgba, 5, 5), transparent);
    }
}

TEST(CreateIcon, CropsAnOffsetGIFFrameInThePicturesCoordinates) {
    // An 8 x 8 logical screen whose only frame, 4 x 4 and white, sits at (4, 4).
    const std::string gif = fixtures::makeGIF(8, 8, {{0, 0, 0}, {255, 255, 255}},
                                              {fixtures::GifFrame{4, 4, 4, 4, std::vector<std::uint8_t>(16, 1)}});
    const icon::CroppedStore maker(nullptr, 4);
    // Inside the frame: white; beside it: the encoder's black (GIF icons keep no transparency).
    struct Case {
        icon::Region region;
        int level;
    };
    for (const Case& c : {Case{{4, 4, 4}, 255}, Case{{0, 0, 4}, 0}, Case{{0, 4, 4}, 0}, Case{{4, 0, 4}, 0}}) {
        auto made = maker.createIcon(gif, c.region);
        ASSERT_TRUE(made) << made.error().message();
        auto pixels = bitmap::RGBA(bitmap::Decode(*made).value());
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{3, 3}}) {
            const std::array<int, 4> pixel = pixelAt(*pixels, x, y);
            EXPECT_EQ((std::array<int, 3>{pixel[0], pixel[1], pixel[2]}), (std::array<int, 3>{c.level, c.level, c.level}))
                << c.region.Left << "," << c.region.Top << " at " << x << "," << y;
        }
    }
}

TEST(CreateIcon, ManyLargeRegionsAtOnceHoldTheMemoryOfTwoIcons) {
    // Each icon of a 16384-pixel square keeps its picture and a 256 x 16384 first pass, never the square itself.
    const std::string png = testsupport::encodePicture(sample(512, 512), "png");
    const icon::CroppedStore maker(nullptr, 256);
    // Taken with the source and the maker already allocated, so only what createIcon adds is
    // counted.
    const std::int64_t before = testsupport::liveHeapBytes;
    testsupport::resetHeapPeak();
    ASSERT_TRUE(maker.createIcon(png, {0, 0, icon::maximumRegionSize}));
    const std::int64_t oneIcon = testsupport::peakHeapBytes - before;
    // The square itself at 4 bytes a pixel would take 16384 * 16384 * 4 bytes, 1 GiB, against a
    // limit of 40 MiB.
    EXPECT_LT(oneIcon, std::int64_t{40} << 20);

    // Eight icons made at once without a limit would need eight times the first one's memory: at
    // 20 MiB each, 160 MiB instead of the 44 MiB allowed below.
    testsupport::resetHeapPeak();
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { made += maker.createIcon(png, {-8, -8, icon::maximumRegionSize}).has_value(); });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(made, 8);
    // Two icons at a time, plus what the waiting threads hold (their stacks hold no heap).
    EXPECT_LT(testsupport::peakHeapBytes - before, 2 * oneIcon + (std::int64_t{4} << 20));
}

TEST(CreateIcon, RefusesSizesItCannotScale) {
    const icon::CroppedStore maker(nullptr, 16);
    const std::string png = testsupport::encodePicture(sample(8, 8), "png");
    // One step outside the range at both ends, and values further off. Size 1 below is the
    // smallest that works; the largest is used in the memory test.
    for (const std::int64_t size : {std::int64_t{0}, std::int64_t{-3}, icon::maximumRegionSize + 1,
                                    std::numeric_limits<std::int64_t>::max()}) {
        auto made = maker.createIcon(png, {0, 0, size});
        ASSERT_FALSE(made) << size;
        EXPECT_TRUE(made.error().message().starts_with("cropAndScale ")) << made.error().message();
    }
    EXPECT_TRUE(maker.createIcon(png, {0, 0, 1}).has_value());
}

TEST(CreateIcon, ReportsUndecodableBytes) {
    const icon::CroppedStore maker(nullptr, 16);
    auto made = maker.createIcon("<html>not a picture</html>", {0, 0, 4});
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().message().starts_with("cropAndScale couldn't decode image (")) << made.error().message();
}

// The filled form against its definition: a 2:1 picture whole in its canvas shows at the icon's full width,
// centred, pixel for pixel as the plain form draws it; above and below, an opaque blurred copy of it.
TEST(CreateIcon, TheFilledFormShowsTheWholePictureOverItsBlurredCopy) {
    const icon::CroppedStore maker(nullptr, 256);
    // Red above, blue below, a white stripe at the middle.
    const std::string wide = testsupport::encodePicture(
        fixtures::rgba(200, 100, [](int, int y) {
            if (y >= 48 && y < 52) return fixtures::Pixel{255, 255, 255, 255};
            return y < 50 ? fixtures::Pixel{255, 0, 0, 255} : fixtures::Pixel{0, 0, 255, 255};
        }),
        "png");
    const auto icon = [&](icon::Region region) { return bitmap::RGBA(bitmap::Decode(maker.createIcon(wide, region).value()).value()); };
    const auto filled = icon({0, 0, 200, true});
    // The canvas is 200 square with the picture at (0, 50): the plain form of that square, picture coordinates.
    const auto plain = icon({0, -50, 200});
    // The picture covers rows 64 to 191; the filter reaches a few rows across each edge.
    for (int y = 70; y < 186; ++y) {
        for (int x = 0; x < 256; x += 15) ASSERT_EQ(pixelAt(*filled, x, y), pixelAt(*plain, x, y)) << x << "," << y;
    }
    for (int y : {0, 30, 58, 197, 225, 255}) {
        for (int x : {0, 128, 255}) {
            const auto top = pixelAt(*filled, x, y);
            EXPECT_EQ(top[3], 255) << x << "," << y;  // opaque where the plain form is transparent
            EXPECT_EQ(pixelAt(*plain, x, y)[3], 0) << x << "," << y;
            // The copy behind is the picture's centred square stretched over the canvas, darkened: red at the
            // top, blue at the bottom.
            if (y < 64) {
                EXPECT_GT(top[0], 120) << x << "," << y;
                EXPECT_LT(top[2], 40) << x << "," << y;
            }
            if (y > 191) {
                EXPECT_GT(top[2], 120) << x << "," << y;
                EXPECT_LT(top[0], 40) << x << "," << y;
            }
        }
    }
    // Blurred: no hard edge between two neighbouring rows of the copy.
    for (int y = 1; y < 60; ++y) EXPECT_LE(std::abs(pixelAt(*filled, 128, y)[0] - pixelAt(*filled, 128, y - 1)[0]), 12);
    // A square in the plain form inside the picture is the same icon as ever: the form only adds the fill.
    EXPECT_EQ(maker.createIcon(wide, {20, 10, 60}).value(), maker.createIcon(wide, {20, 10, 60}).value());
}

// 64-bit FNV-1a, as hexadecimal text.
std::string digest(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    // The cast matters where char is signed: byte 0xff would otherwise widen to 64 one bits and
    // change the upper part of the hash. The product wraps modulo 2^64, as the algorithm wants.
    for (const char c : bytes) hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3u;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Icons of picture files, recorded once: every build (whatever the system) must write the same bytes.
TEST(CreateIcon, IconsOfPictureFilesAreTheRecordedBytes) {
    struct Case {
        const char* file;
        icon::Region region;
        const char* digest;
    };
    const Case cases[] = {
        {"scene.png", {40, 6, 30}, "5e30cc6408cf4c38"},   // RGBA, part of it translucent
        {"scene.gif", {-4, 10, 40}, "a50490c4623493cb"},  // partly outside the picture
        {"scene.jpg", {21, 7, 33}, "a4a7137bc98e93ee"},   // 4:2:0, the square off the chroma grid
        {"scene.webp", {10, 3, 40}, "31c6c6c86d4855c6"},        // lossy WebP, written as PNG
        {"scene-alpha.webp", {30, 0, 48}, "78f49c10e86ce938"},  // lossless, translucent
        {"scene.jpg", {0, 0, 72, true}, "740226d336281f43"},    // the whole picture, filled
        {"scene.png", {10, 20, 40, true}, "a4b35244f81e714f"},  // filled, translucent, part of the square in the fill
    };
    const icon::CroppedStore maker(nullptr, 256);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto source = base::readFile(base::joinPath(MARROWLUME_ICON_PICTURES, c.file));
        ASSERT_TRUE(source) << source.error().message();
        auto made = maker.createIcon(*source, c.region);
        ASSERT_TRUE(made) << made.error().message();
        EXPECT_EQ(digest(*made), c.digest);
        if (made->starts_with("\xff\xd8")) {
            const auto tables = fixtures::jpegLayout(*made).tables;
            EXPECT_EQ(tables, (std::vector<std::vector<int>>{fixtures::qualityTable(false), fixtures::qualityTable(true)}));
        }
    }
}

}  // namespace
