/*
 * Checks how pictures of different colour models become 8-bit premultiplied RGBA and 8-bit grey.
 * Small cases build a Picture from raw bytes with samples(), convert it and read pixels back
 * through the fixtures helpers. The exhaustive cases compare all 2^24 YCbCr triples, or each pair
 * of sample and alpha, with arithmetic written out in the test, so an error in a single input
 * shows up. Other cases fix what surrounds the arithmetic: a picture already in the target format
 * comes back as the same object, bounds move to the origin, and an unusable buffer gives an empty
 * picture.
 */
#include <gtest/gtest.h>

#include "bitmap/color.hpp"
#include "fixtures.hpp"

namespace {

using bitmap::ColorModel;
using bitmap::Picture;
using fixtures::Pixel;

// Rows are packed without padding, so the stride follows from width and model alone. Default
// bounds are empty and become a rectangle at the origin; explicit ones must keep the same width
// and height. The byte count is not checked here, which lets a test pass a buffer that is too
// short.
Picture samples(ColorModel model, int width, int height, std::string bytes, bitmap::Rectangle bounds = {}) {
    Picture picture;
    picture.model = model;
    picture.bounds = bounds.empty() ? bitmap::Rectangle{0, 0, width, height} : bounds;
    picture.stride = width * bitmap::bytesPerPixel(model);
    picture.pixels = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    return picture;
}

// Converts a picture that must be one pixel in size. The bounds check does not stop the test, so
// an empty result is reported there first, and then pixelAt throws on the missing bytes.
Pixel only(const Picture& picture) {
    const auto rgba = bitmap::RGBA(picture);
    EXPECT_EQ(rgba->bounds, (bitmap::Rectangle{0, 0, 1, 1}));
    return fixtures::pixelAt(*rgba, 0, 0);
}

// Takes ints so that samples above 127 can be written plainly; the cast keeps the bit pattern, and
// 200 reads back as 200 once viewed as an unsigned byte.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(Grayscale, OpaqueGreyKeepsItsLevelForEveryValue) {
    auto picture = fixtures::rgba(256, 1, [](int x, int) {
        const auto v = static_cast<std::uint8_t>(x);
        return Pixel{v, v, v, 255};
    });
    const auto gray = bitmap::Grayscale(Picture::fromRGBA(std::make_shared<const bitmap::RGBAPicture>(picture)));
    ASSERT_EQ(gray->bounds, (bitmap::Rectangle{0, 0, 256, 1}));
    // With a single row the index equals x, and so the grey level. Exact equality holds only if
    // the weights add up to a whole, with no level lost to rounding.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(gray->pixels[v], v) << v;
}

TEST(Grayscale, WeighsTheChannelsAndIgnoresAlpha) {
    const auto gray = bitmap::Grayscale(Picture::fromRGBA(std::make_shared<
                                                          const bitmap::
                                                              RGBAPicture>(fixtures::rgba(5, 1, [](int x, int) {
        const Pixel colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 255}};
        return colours[x];
    }))));
    // The usual luma weights give 0.299 × 255 = 76.2, 0.587 × 255 = 149.7 and 0.114 × 255 = 29.1,
    // rounded to nearest. The two blacks differ only in alpha and both come out as 0.
    EXPECT_EQ(gray->pixels, (std::vector<std::uint8_t>{76, 150, 29, 0, 0}));

    // 16-bit channels take part with their low bytes: 0x80ff grey is level 0x80, 0x7fff is 0x7f.
    const auto deep = bitmap::Grayscale(samples(ColorModel::Gray16, 2, 1, fixtures::be16({0x80ff, 0x7fff})));
    EXPECT_EQ(deep->pixels, (std::vector<std::uint8_t>{0x80, 0x7f}));
    // A straight-alpha white at half alpha is premultiplied before weighing.
    const auto straight = bitmap::Grayscale(samples(ColorModel::NRGBA, 1, 1, bytes({255, 255, 255, 128})));
    EXPECT_EQ(straight->pixels, (std::vector<std::uint8_t>{128}));
}

TEST(Conversion, AnRGBAOrGreyPictureIsReturnedItself) {
    auto rgba = std::make_shared<const bitmap::RGBAPicture>(fixtures::uniform(3, 2, {1, 2, 3, 4}));
    // Comparing raw pointers proves that no copy was made; equal pixels alone would not show it.
    EXPECT_EQ(bitmap::RGBA(Picture::fromRGBA(rgba)).get(), rgba.get());

    auto gray = std::make_shared<bitmap::GrayPicture>(bitmap::GrayPicture::make(3, 2));
    gray->pixels = {10, 20, 30, 40, 50, 60};
    const Picture grayPicture = Picture::fromGray(gray);
    EXPECT_EQ(bitmap::Grayscale(grayPicture).get(), gray.get());
    const auto converted = bitmap::RGBA(grayPicture);
    // Pixel (2, 1) is byte 1 × 3 + 2 = 5 of the grey buffer, which is 60; grey is copied into
    // three channels and made opaque.
    EXPECT_EQ(fixtures::pixelAt(*converted, 2, 1), (Pixel{60, 60, 60, 255}));
}

TEST(Conversion, OffsetBoundsMoveToTheOrigin) {
    // A 2 × 2 paletted picture whose bounds start at (3, 5).
    Picture picture = samples(ColorModel::Paletted, 2, 2, bytes({0, 1, 1, 0}), {3, 5, 5, 7});
    // Index 1 is fully transparent, so the diagonal pattern of indices tells rows from columns
    // after the move to the origin.
    picture.palette = {{10, 20, 30, 255}, {0, 0, 0, 0}};
    const auto rgba = bitmap::RGBA(picture);
    EXPECT_EQ(rgba->bounds, (bitmap::Rectangle{0, 0, 2, 2}));
    EXPECT_EQ(rgba->stride, 8);
    EXPECT_EQ(fixtures::pixelAt(*rgba, 0, 0), (Pixel{10, 20, 30, 255}));
    EXPECT_EQ(fixtures::pixelAt(*rgba, 1, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(fixtures::pixelAt(*rgba, 0, 1), (Pixel{0, 0, 0, 0}));

    const auto gray = bitmap::Grayscale(picture);
    EXPECT_EQ(gray->bounds, (bitmap::Rectangle{0, 0, 2, 2}));

    // An RGBA picture with offset bounds is still returned itself.
    auto offset = std::make_shared<bitmap::RGBAPicture>(fixtures::uniform(2, 2, {9, 9, 9, 9}));
    // The rectangle is given by its corners, so this still measures 2 × 2 and matches the buffer.
    offset->bounds = {7, 7, 9, 9};
    EXPECT_EQ(bitmap::RGBA(Picture::fromRGBA(offset)).get(), offset.get());
}

TEST(Conversion, EveryColourModelGivesTheUpperByteOfItsPremultipliedColour) {
    struct Case {
        const char* name;
        Picture picture;
        Pixel expected;
    };
    Picture paletted = samples(ColorModel::Paletted, 1, 1, bytes({7}));
    paletted.palette = {{1, 2, 3, 255}};  // index 7 is past the palette: opaque black
    Picture tRNS = samples(ColorModel::Paletted, 1, 1, bytes({0}));
    tRNS.palette = {{200, 100, 255, 128}};
    // Straight samples are widened by 257, multiplied by the widened alpha, divided by 0xffff and
    // cut to the upper byte: 200 at alpha 128 gives 51400 × 32896 / 65535 = 25800, and 25800 >> 8
    // = 100. Cutting rather than rounding is why 1 at alpha 1 becomes 0. In the CMYK case a sample
    // of 255 gives the full K value, 128, and a sample of 0 gives 0.
    const Case cases[] = {
        {"straight 8-bit", samples(ColorModel::NRGBA, 1, 1, bytes({200, 128, 255, 128})), {100, 64, 128, 128}},
        {"straight 8-bit, alpha 1", samples(ColorModel::NRGBA, 1, 1, bytes({255, 1, 0, 1})), {1, 0, 0, 1}},
        {"straight 8-bit, transparent", samples(ColorModel::NRGBA, 1, 1, bytes({255, 255, 255, 0})), {0, 0, 0, 0}},
        {"premultiplied 16-bit",
         samples(ColorModel::RGBA64, 1, 1, fixtures::be16({0x12ff, 0x3400, 0xffff, 0xffff})),
         {0x12, 0x34, 0xff, 0xff}},
        {"straight 16-bit",
         samples(ColorModel::NRGBA64, 1, 1, fixtures::be16({0xffff, 0x8000, 0x0101, 0x8000})),
         {0x80, 0x40, 0x00, 0x80}},
        {"grey 16-bit", samples(ColorModel::Gray16, 1, 1, fixtures::be16({0xabcd})), {0xab, 0xab, 0xab, 0xff}},
        {"palette past the end", paletted, {0, 0, 0, 255}},
        {"palette with straight alpha", tRNS, {100, 50, 128, 128}},
        {"YCbCr white", samples(ColorModel::YCbCr, 1, 1, bytes({255, 128, 128})), {255, 255, 255, 255}},
        {"YCbCr black", samples(ColorModel::YCbCr, 1, 1, bytes({0, 128, 128})), {0, 0, 0, 255}},
        {"YCbCr red", samples(ColorModel::YCbCr, 1, 1, bytes({76, 85, 255})), {254, 0, 0, 255}},
        {"YCbCr clamped high", samples(ColorModel::YCbCr, 1, 1, bytes({255, 0, 255})), {255, 209, 29, 255}},
        {"YCbCr clamped low", samples(ColorModel::YCbCr, 1, 1, bytes({0, 255, 0})), {0, 47, 225, 255}},
        {"inverted CMYK", samples(ColorModel::CMYK, 1, 1, bytes({255, 0, 255, 128})), {128, 0, 128, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(only(c.picture), c.expected) << c.name;
}

TEST(Conversion, EveryYCbCrTripleAtEveryPositionOfARow) {
    // All 2^24 triples, in rows of widths that leave every remainder of the vector loop: each pixel is the
    // upper byte of the JFIF formula's 16-bit channel (the fixed-point value clamped to [0, 0xffffff]).
    const auto channel = [](std::int32_t v) { return v < 0 ? 0 : v > 0xffffff ? 0xff : v >> 16; };
    for (const int width : {4096, 4093}) {
        // Rounds up so that all triples fit. Width 4093 needs 4100 rows, the last holding 9
        // triples; the rest of it stays zero and is checked as the triple (0, 0, 0).
        const int height = static_cast<int>(((1 << 24) + width - 1) / width);
        std::string ycbcr(static_cast<size_t>(width) * height * 3, '\0');
        for (size_t i = 0; i < (size_t{1} << 24); ++i) {
            ycbcr[i * 3] = static_cast<char>(i >> 16);
            ycbcr[i * 3 + 1] = static_cast<char>(i >> 8);
            ycbcr[i * 3 + 2] = static_cast<char>(i);
        }
        const auto rgba = bitmap::RGBA(samples(ColorModel::YCbCr, width, height, ycbcr));
        ASSERT_EQ(rgba->bounds, (bitmap::Rectangle{0, 0, width, height}));
        size_t wrong = 0;
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
            // The cast to unsigned must come first, since char may be signed. Multiplying by
            // 0x10101 spreads 255 to 0xffffff, the top of the clamped range.
            const std::int32_t yy = static_cast<std::uint8_t>(ycbcr[i * 3]) * 0x10101;
            const std::int32_t cb = static_cast<std::uint8_t>(ycbcr[i * 3 + 1]) - 128;
            const std::int32_t cr = static_cast<std::uint8_t>(ycbcr[i * 3 + 2]) - 128;
            const std::uint8_t* q = rgba->pixels.data() + i * 4;
            const bool same = q[0] == channel(yy + 91881 * cr) && q[1] == channel(yy - 22554 * cb - 46802 * cr) &&
                              q[2] == channel(yy + 116130 * cb) && q[3] == 0xff;
            // The counter goes up for each bad pixel, but only the first five are printed, so a
            // broken conversion does not flood the log with millions of lines.
            if (!same && wrong++ < 5) ADD_FAILURE() << "width " << width << ", pixel " << i;
        }
        EXPECT_EQ(wrong, 0u) << width;
    }
}

TEST(Conversion, YCbCrPlanesHoldTheRGBABytesForEveryTriple) {
    // All 2^24 triples, in rows whose widths leave every remainder of the sixteen-pixel loop.
    for (const int width : {4096, 4093}) {
        std::vector<std::uint8_t> row(static_cast<size_t>(width) * 3);
        std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * 4);
        // The planes are signed 16-bit, and the comparison below is made as int, so a value left
        // unclamped, such as -3 or 260, counts as a mismatch.
        std::vector<std::int16_t> red(static_cast<size_t>(width)), green(red.size()), blue(red.size());
        const bitmap::RowConverter converter(ColorModel::YCbCr);
        size_t wrong = 0;
        for (size_t first = 0; first < (size_t{1} << 24); first += static_cast<size_t>(width)) {
            for (int x = 0; x < width; ++x) {
                // The mask wraps the last row of width 4093 back to triple 0, which keeps that row
                // full after its 9 remaining triples.
                const size_t i = (first + static_cast<size_t>(x)) & 0xffffff;
                row[static_cast<size_t>(x) * 3] = static_cast<std::uint8_t>(i >> 16);
                row[static_cast<size_t>(x) * 3 + 1] = static_cast<std::uint8_t>(i >> 8);
                row[static_cast<size_t>(x) * 3 + 2] = static_cast<std::uint8_t>(i);
            }
            converter.convert(row.data(), width, rgba.data());
            bitmap::ycbcrRowToPlanes(row.data(), width, red.data(), green.data(), blue.data());
            for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
                const bool same = red[x] == rgba[x * 4] && green[x] == rgba[x * 4 + 1] && blue[x] == rgba[x * 4 + 2];
                if (!same && wrong++ < 5) ADD_FAILURE() << "width " << width << ", triple " << first + x;
            }
        }
        EXPECT_EQ(wrong, 0u) << width;
    }
}

TEST(Conversion, EveryStraightAlphaSampleAndAlphaPair) {
    // Row a holds (c, c, c, a) for every c: each channel is the upper byte of c·257 premultiplied by a·257 / 0xffff.
    std::string nrgba(256 * 256 * 4, '\0');
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            const size_t i = (static_cast<size_t>(a) * 256 + c) * 4;
            nrgba[i] = nrgba[i + 1] = nrgba[i + 2] = static_cast<char>(c);
            nrgba[i + 3] = static_cast<char>(a);
        }
    }
    const auto rgba = bitmap::RGBA(samples(ColorModel::NRGBA, 256, 256, nrgba));
    size_t wrong = 0;
    for (std::uint32_t a = 0; a < 256; ++a) {
        for (std::uint32_t c = 0; c < 256; ++c) {
            const std::uint8_t* q = rgba->pixels.data() + (a * 256 + c) * 4;
            // Unsigned arithmetic matters here: the largest product, 65535 × 65535 = 4294836225,
            // fits in 32 unsigned bits but would overflow a signed int.
            const auto expected = static_cast<std::uint8_t>((c * 257 * (a * 257) / 0xffff) >> 8);
            const bool same = q[0] == expected && q[1] == expected && q[2] == expected && q[3] == a;
            if (!same && wrong++ < 5) ADD_FAILURE() << "c " << c << ", a " << a;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(Conversion, APictureWhoseBufferIsTooSmallConvertsToAnEmptyOne) {
    // A 4 × 4 picture with four bytes per pixel needs 64 bytes, and only 4 are given.
    Picture picture = samples(ColorModel::NRGBA, 4, 4, bytes({1, 2, 3, 4}));
    EXPECT_TRUE(bitmap::RGBA(picture)->bounds.empty());
    EXPECT_TRUE(bitmap::Grayscale(picture)->bounds.empty());
    // Has a size but no pixel buffer at all, unlike the short buffer above.
    Picture missing;
    missing.model = ColorModel::YCbCr;
    missing.bounds = {0, 0, 5, 5};
    EXPECT_TRUE(bitmap::RGBA(missing)->bounds.empty());
    EXPECT_TRUE(bitmap::RGBA(Picture::fromRGBA(nullptr))->bounds.empty());
}

}  // namespace
