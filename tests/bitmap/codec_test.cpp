/*
 * Runs PNG, JPEG and GIF data through bitmap::Decode and bitmap::Encode and compares pixels,
 * bounds, colour models and error texts. The input is either built by hand with the fixtures or
 * made by the encoder and then cut or altered. A decoded picture keeps its file's colour model and
 * frame position; bitmap::RGBA turns it into premultiplied 8-bit pixels with the corner at (0, 0),
 * the form in which pixelAt reads them. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "bitmap/codec.hpp"
#include "bitmap/color.hpp"
#include "bitmap/compare.hpp"
#include "bitmap/palette.hpp"
#include "fixtures.hpp"

namespace {

using bitmap::ColorModel;
using bitmap::Picture;
using bitmap::RGBAPicture;
using fixtures::Pixel;

// Decodes, checks format and model, then converts to RGBA. It uses EXPECT because ASSERT needs a
// void function, so a failed decode records the failure and returns an empty picture. A caller
// should check the size or bounds before reading pixels by position.
RGBAPicture decodeToRGBA(const std::string& bytes, ColorModel model, const char* format) {
    auto picture = bitmap::Decode(bytes);
    EXPECT_TRUE(picture) << picture.error().message();
    if (!picture) return {};
    EXPECT_EQ(picture->format, format);
    EXPECT_EQ(picture->model, model);
    return *bitmap::RGBA(*picture);
}

// Taking int lets values above 127 be written without a narrowing error, and push_back keeps zero
// bytes that a C string literal would end at.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Most significant byte first, as PNG stores its numbers: 16384 (0x4000) becomes 00 00 40 00.
std::string be32(std::uint32_t v) {
    return bytes({int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)});
}

// Red rises from left to right, green from top to bottom and blue along the diagonal, so a swapped
// axis or channel shows up. Both sides must be at least 2, because the code divides by width - 1
// and height - 1. At 40 x 30, pixel (1, 0) is 6, 0, 3 and the last pixel is 255, 255, 255.
RGBAPicture gradient(int width, int height) {
    return fixtures::rgba(width, height, [&](int x, int y) {
        return Pixel{static_cast<std::uint8_t>(x * 255 / (width - 1)),
                     static_cast<std::uint8_t>(y * 255 / (height - 1)),
                     static_cast<std::uint8_t>((x + y) * 255 / (width + height - 2)), 255};
    });
}

// Two of the inputs are beginnings of real signatures: "GIF87" lacks its sixth byte and "\x89PNG"
// has four of PNG's eight. A partial match must count as unknown, not as a broken file of that
// format.
TEST(Decode, RecognisesNothingElse) {
    for (const std::string& data : {std::string(), std::string("hello"), std::string("GIF87"), std::string("\x89PNG"),
                                    std::string("<html></html>")}) {
        auto picture = bitmap::Decode(data);
        ASSERT_FALSE(picture);
        EXPECT_EQ(picture.error().message(), "image: unknown format");
    }
}

TEST(PNG, RoundTripsOpaqueAndTransparentPictures) {
    const RGBAPicture opaque = gradient(40, 30);
    auto encoded = bitmap::Encode(opaque, "png");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->substr(0, 8), "\x89PNG\r\n\x1a\n");
    // An opaque picture is expected back as RGBA, the model of a PNG without alpha, so nothing is
    // divided or multiplied and the bytes must match exactly.
    EXPECT_EQ(decodeToRGBA(*encoded, ColorModel::RGBA, "png").pixels, opaque.pixels);

    // Premultiplied colour is stored straight; alpha 0 and 255 come back exactly, the rest within one step.
    const RGBAPicture translucent = fixtures::rgba(64, 8, [](int x, int y) {
        // x * 4 ends at 252 in column 63; the extra 3 brings it to 255, so both fully transparent
        // and fully opaque columns are covered.
        const auto a = static_cast<std::uint8_t>(x * 4 + (x == 63 ? 3 : 0));
        // No channel exceeds alpha, since y / 7 is at most 1, which keeps this a valid
        // premultiplied colour.
        return Pixel{static_cast<std::uint8_t>(a * y / 7), static_cast<std::uint8_t>(a / 2), a, a};
    });
    encoded = bitmap::Encode(translucent, "png");
    ASSERT_TRUE(encoded);
    const RGBAPicture back = decodeToRGBA(*encoded, ColorModel::NRGBA, "png");
    ASSERT_EQ(back.pixels.size(), translucent.pixels.size());
    for (size_t i = 0; i < back.pixels.size(); ++i) {
        // Every fourth byte is alpha, which the conversion leaves alone. Colours are divided by
        // alpha on the way out and multiplied on the way in, and that rounding can cost one step.
        EXPECT_NEAR(back.pixels[i], translucent.pixels[i], (i % 4 == 3) ? 0 : 1) << i;
    }
}

TEST(PNG, ColourAboveAlphaSaturatesInsteadOfWrapping) {
    // The scaler may leave a channel above alpha; stored straight it must not wrap round to a dark value.
    // Red 150 at alpha 100 is stored as 255 (wrapped it would be 127 and come back as 49).
    auto encoded = bitmap::Encode(fixtures::uniform(2, 2, {150, 10, 0, 100}), "png");
    ASSERT_TRUE(encoded);
    const RGBAPicture back = decodeToRGBA(*encoded, ColorModel::NRGBA, "png");
    // Red is stored as 255 and returns as 255 * 100 / 255 = 100, the alpha value. Green 10 is
    // stored as 25 (25.5 cut down) and returns as 9 (9.8 cut down).
    EXPECT_EQ(fixtures::pixelAt(back, 1, 1), (Pixel{100, 9, 0, 100}));
}

TEST(PNG, DecodesEveryColourTypeIntoItsModel) {
    // The layout is given in the order width, height, bit depth, colour type, scanlines, PLTE,
    // tRNS. A tRNS chunk changes the model of grey and RGB files to NRGBA, while a palette file
    // stays Paletted and carries the alpha in its entries.
    struct Case {
        const char* name;
        fixtures::PngLayout pngLayout;
        ColorModel model;
        std::vector<Pixel> expected;  // the first pixels of the converted picture
    };
    // Expected colours are premultiplied: 200, 128, 255 at alpha 128 gives 100, 64, 128. Palette
    // entries beyond the tRNS data stay opaque, as entry 2 does in the first case. Small depths
    // are packed from the high bits: 0x10 0x20 at 4 bits is indices 1, 0, 2 plus padding, and 0xa0
    // at 1 bit begins 1, 0, 1. Samples of 16 bits end up as their high byte, so 0x1234 becomes
    // 0x12.
    const Case cases[] = {
        {"palette with tRNS",
         {2, 2, 8, 3, bytes({0, 1, 2, 1}), bytes({255, 0, 0, 0, 255, 0, 0, 0, 255}), bytes({0, 128})},
         ColorModel::Paletted,
         {{0, 0, 0, 0}, {0, 128, 0, 128}, {0, 0, 255, 255}, {0, 128, 0, 128}}},
        {"4-bit palette",
         {3, 1, 4, 3, bytes({0x10, 0x20}), bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), ""},
         ColorModel::Paletted,
         {{4, 5, 6, 255}, {1, 2, 3, 255}, {7, 8, 9, 255}}},
        {"grey", {2, 1, 8, 0, bytes({7, 250}), "", ""}, ColorModel::Gray, {{7, 7, 7, 255}, {250, 250, 250, 255}}},
        {"1-bit grey",
         {3, 1, 1, 0, bytes({0xa0}), "", ""},
         ColorModel::Gray,
         {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
        {"16-bit grey",
         {2, 1, 16, 0, fixtures::be16({0x1234, 0xfedc}), "", ""},
         ColorModel::Gray16,
         {{0x12, 0x12, 0x12, 255}, {0xfe, 0xfe, 0xfe, 255}}},
        {"grey with tRNS",
         {2, 1, 8, 0, bytes({9, 10}), "", fixtures::be16({9})},
         ColorModel::NRGBA,
         {{0, 0, 0, 0}, {10, 10, 10, 255}}},
        {"grey and alpha", {1, 1, 8, 4, bytes({200, 128}), "", ""}, ColorModel::NRGBA, {{100, 100, 100, 128}}},
        {"16-bit grey and alpha",
         {1, 1, 16, 4, fixtures::be16({0xffff, 0x8000}), "", ""},
         ColorModel::NRGBA64,
         {{128, 128, 128, 128}}},
        {"RGB", {1, 1, 8, 2, bytes({1, 2, 3}), "", ""}, ColorModel::RGBA, {{1, 2, 3, 255}}},
        {"RGB with tRNS",
         {2, 1, 8, 2, bytes({1, 2, 3, 4, 5, 6}), "", fixtures::be16({4, 5, 6})},
         ColorModel::NRGBA,
         {{1, 2, 3, 255}, {0, 0, 0, 0}}},
        {"16-bit RGB",
         {1, 1, 16, 2, fixtures::be16({0x1234, 0x5678, 0x9abc}), "", ""},
         ColorModel::RGBA64,
         {{0x12, 0x56, 0x9a, 255}}},
        {"RGBA", {1, 1, 8, 6, bytes({200, 128, 255, 128}), "", ""}, ColorModel::NRGBA, {{100, 64, 128, 128}}},
        {"16-bit RGBA",
         {1, 1, 16, 6, fixtures::be16({0xffff, 0x8000, 0x0101, 0x8000}), "", ""},
         ColorModel::NRGBA64,
         {{0x80, 0x40, 0x00, 0x80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RGBAPicture rgba = decodeToRGBA(fixtures::makePNG(c.pngLayout), c.model, "png");
        // Stops the test before pixels are read by position, which matters when the decode failed
        // and the picture is empty.
        ASSERT_EQ(rgba.bounds, (bitmap::Rectangle{0, 0, c.pngLayout.width, c.pngLayout.height}));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(fixtures::pixelAt(rgba, static_cast<int>(i) % c.pngLayout.width, static_cast<int>(i) / c.pngLayout.width),
                      c.expected[i])
                << i;
        }
    }
}

TEST(JPEG, EncodesBaselineAtQuality80AndDecodesAsYCbCr) {
    const RGBAPicture picture = gradient(256, 256);
    auto encoded = bitmap::Encode(picture, "jpeg");
    ASSERT_TRUE(encoded);
    const fixtures::JpegLayout found = fixtures::jpegLayout(*encoded);
    // One comparison checks two things: there is a single frame header, and it is 0xc0, baseline.
    // A progressive file would have 0xc2.
    EXPECT_EQ(found.frameMarkers, std::vector<int>{0xc0});
    ASSERT_EQ(found.tables.size(), 2u);
    // Tables come in file order, luminance first and chrominance second.
    EXPECT_EQ(found.tables[0], fixtures::qualityTable(false));
    EXPECT_EQ(found.tables[1], fixtures::qualityTable(true));

    const RGBAPicture back = decodeToRGBA(*encoded, ColorModel::YCbCr, "jpeg");
    ASSERT_EQ(back.bounds, (bitmap::Rectangle{0, 0, 256, 256}));
    // JPEG is lossy, but a smooth gradient stays within 12 steps. ASSERT ends the test at the
    // first bad byte; EXPECT could report up to 262144 of them.
    for (size_t i = 0; i < back.pixels.size(); ++i) ASSERT_NEAR(back.pixels[i], picture.pixels[i], 12) << i;
}

TEST(JPEG, TransparentPixelsEncodeAsBlack) {
    auto encoded = bitmap::Encode(fixtures::uniform(16, 16, {0, 0, 0, 0}), "jpeg");
    ASSERT_TRUE(encoded);
    const RGBAPicture back = decodeToRGBA(*encoded, ColorModel::YCbCr, "jpeg");
    // JPEG has no alpha, so the premultiplied zeros are stored as black and come back opaque. A
    // flat black picture survives the compression exactly, hence no tolerance.
    for (size_t i = 0; i < back.pixels.size(); ++i) ASSERT_EQ(back.pixels[i], i % 4 == 3 ? 255 : 0) << i;
}

TEST(Plan9Palette, FollowsTheColourCube) {
    const auto& palette = bitmap::plan9Palette();
    using C = bitmap::PaletteColor;
    // In the first entries the low two bits of the index step blue by 0x44 and the next two step
    // green: 3 is blue 0xcc, 4 is green 0x44. At 17, 51 and 255 the grey level equals the index,
    // as 51 is 0x33.
    EXPECT_EQ(palette[0], (C{0x00, 0x00, 0x00}));
    EXPECT_EQ(palette[1], (C{0x00, 0x00, 0x44}));
    EXPECT_EQ(palette[3], (C{0x00, 0x00, 0xcc}));
    EXPECT_EQ(palette[4], (C{0x00, 0x44, 0x00}));
    EXPECT_EQ(palette[16], (C{0x00, 0xdd, 0xdd}));
    EXPECT_EQ(palette[17], (C{0x11, 0x11, 0x11}));
    EXPECT_EQ(palette[51], (C{0x33, 0x33, 0x33}));
    EXPECT_EQ(palette[64], (C{0x44, 0x00, 0x44}));
    EXPECT_EQ(palette[79], (C{0x44, 0x00, 0x00}));
    EXPECT_EQ(palette[255], (C{0xff, 0xff, 0xff}));
    // A repeated colour would make the set smaller than 256.
    EXPECT_EQ(std::set<C>(palette.begin(), palette.end()).size(), 256u);
}

TEST(GIF, EncodesOnePlan9FrameWithErrorDiffusion) {
    // All rows are alike, so any difference between rows of the result comes from the dithering.
    const RGBAPicture picture = fixtures::rgba(64, 32, [](int x, int) {
        const auto v = static_cast<std::uint8_t>(x * 4);
        return Pixel{v, static_cast<std::uint8_t>(v / 2), 100, 255};
    });
    auto encoded = bitmap::Encode(picture, "gif");
    ASSERT_TRUE(encoded);
    auto decoded = bitmap::Decode(*encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, "gif");
    ASSERT_EQ(decoded->model, ColorModel::Paletted);
    EXPECT_EQ(decoded->bounds, (bitmap::Rectangle{0, 0, 64, 32}));
    const auto& plan9 = bitmap::plan9Palette();
    ASSERT_EQ(decoded->palette.size(), 256u);
    // The file must carry the whole palette in its original order and fully opaque, not just the
    // colours in use.
    for (size_t i = 0; i < 256; ++i) {
        const bitmap::PaletteColor colour{decoded->palette[i][0], decoded->palette[i][1], decoded->palette[i][2]};
        EXPECT_EQ(colour, plan9[i]) << i;
        EXPECT_EQ(decoded->palette[i][3], 255);
    }

    // Dithering mixes neighbouring entries: a 4-pixel-wide band holds several colours and averages close to the
    // original, where plain nearest-colour mapping would give one colour per band.
    const RGBAPicture back = *bitmap::RGBA(*decoded);
    // Sixteen bands of 4 columns cover the width of 64. A band holds 4 * 32 = 128 pixels, which is
    // the divisor for the mean error below.
    for (int band = 0; band < 16; ++band) {
        std::set<Pixel> colours;
        double sums[3] = {};
        for (int y = 0; y < 32; ++y) {
            for (int x = band * 4; x < band * 4 + 4; ++x) {
                const Pixel p = fixtures::pixelAt(back, x, y);
                colours.insert(p);
                // The bytes are promoted to int before subtracting, so errors keep their sign and
                // pixels that are too bright cancel those that are too dark.
                for (int c = 0; c < 3; ++c) sums[c] += p[c] - fixtures::pixelAt(picture, x, y)[c];
            }
        }
        EXPECT_GE(colours.size(), 2u) << band;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(sums[c] / 128, 0, 6) << band << " channel " << c;
    }
}

TEST(GIF, DecodesTheFirstFrameWithItsTransparentIndexAndBounds) {
    const std::vector<fixtures::GifColor> palette{{10, 20, 30}, {200, 100, 50}, {255, 255, 255}};
    // The frame sits at (2, 1) and index 2 is transparent although the palette gives it white. The
    // second frame fills the 8 x 6 screen with index 1, so decoding it instead, or drawing it on
    // top, would change both bounds and pixels.
    fixtures::GifFrame first{2, 1, 4, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2, 2, 2, 2}, 2};
    fixtures::GifFrame second{0, 0, 8, 6, std::vector<std::uint8_t>(48, 1)};
    auto decoded = bitmap::Decode(fixtures::makeGIF(8, 6, palette, {first, second}));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->format, "gif");
    // Bounds are corners, not sizes: 2 + 4 = 6 and 1 + 3 = 4. The RGBA conversion below moves the
    // same frame to (0, 0).
    EXPECT_EQ(decoded->bounds, (bitmap::Rectangle{2, 1, 6, 4}));
    // GIF colour tables have a power of two entries, so three colours may come back as four.
    ASSERT_GE(decoded->palette.size(), 3u);
    EXPECT_EQ(decoded->palette[2], (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

    const auto rgba = bitmap::RGBA(*decoded);
    EXPECT_EQ(rgba->bounds, (bitmap::Rectangle{0, 0, 4, 3}));
    EXPECT_EQ(fixtures::pixelAt(*rgba, 0, 0), (Pixel{10, 20, 30, 255}));
    EXPECT_EQ(fixtures::pixelAt(*rgba, 1, 0), (Pixel{200, 100, 50, 255}));
    EXPECT_EQ(fixtures::pixelAt(*rgba, 2, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(fixtures::pixelAt(*rgba, 3, 2), (Pixel{0, 0, 0, 0}));

    // A transparent index past the colour table adds transparent entries up to it.
    first.indices = {0, 1, 5, 0, 1, 5, 0, 1, 5, 0, 0, 0};
    // The table has two colours, so index 5 would otherwise be out of range and refused. The
    // second row is 1, 5, 0, 1, which puts the transparent index at (1, 1).
    first.transparent = 5;
    decoded = bitmap::Decode(fixtures::makeGIF(8, 6, {{1, 1, 1}, {2, 2, 2}}, {first}));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(fixtures::pixelAt(*bitmap::RGBA(*decoded), 1, 1), (Pixel{0, 0, 0, 0}));
}

TEST(GIF, PutsInterlacedRowsInPlace) {
    // An interlaced GIF stores 11 rows in four passes: 0, 8, then 4, then 2, 6, 10, then 1, 3, 5,
    // 7, 9. Each row is filled with its own number as index, and the palette gives index i the red
    // value i * 10. If the stored order were kept, row 8 would land at y = 1 and show 80 instead
    // of 10.
    fixtures::GifFrame frame{0, 0, 2, 11, {}, -1, true};
    for (int y = 0; y < 11; ++y)
        frame.indices.insert(frame.indices.end(), {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y)});
    std::vector<fixtures::GifColor> palette;
    for (int i = 0; i < 16; ++i) palette.push_back({static_cast<std::uint8_t>(i * 10), 0, 0});
    auto decoded = bitmap::Decode(fixtures::makeGIF(2, 11, palette, {frame}));
    ASSERT_TRUE(decoded) << decoded.error().message();
    const auto rgba = bitmap::RGBA(*decoded);
    for (int y = 0; y < 11; ++y) EXPECT_EQ(fixtures::pixelAt(*rgba, 1, y)[0], y * 10) << y;
}

TEST(GIF, RefusesBadFrames) {
    const std::vector<fixtures::GifColor> palette{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    // The colour table holds 4 entries; index 7 is past it.
    const fixtures::GifFrame badIndex{0, 0, 2, 1, {0, 7}};
    // Reaches to 5 + 4 = 9 on a screen of 8 x 8.
    const fixtures::GifFrame outside{5, 5, 4, 4, std::vector<std::uint8_t>(16, 0)};
    EXPECT_FALSE(bitmap::Decode(fixtures::makeGIF(2, 1, palette, {badIndex})));
    EXPECT_FALSE(bitmap::Decode(fixtures::makeGIF(8, 8, palette, {outside})));
    EXPECT_FALSE(bitmap::Decode(fixtures::makeGIF(8, 8, palette, {})));

    // Cut right after the image descriptor: giflib fails there without an error code.
    const std::string whole = fixtures::makeGIF(2, 1, palette, {{0, 0, 2, 1, {0, 1}}});
    // Signature 6, screen descriptor 7, four colours of 3 bytes and image descriptor 10 make 35
    // bytes. The sum holds because a frame without transparency has no extension before its
    // descriptor; the next check confirms where the cut fell.
    const std::string cut = whole.substr(0, 6 + 7 + 4 * 3 + 10);
    ASSERT_EQ(cut.back(), 0);  // the descriptor's flags
    auto picture = bitmap::Decode(cut);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().message().substr(0, 5), "gif: ");
}

TEST(Decode, TruncatedAndCorruptFilesAreErrors) {
    const RGBAPicture picture = gradient(48, 40);
    const std::vector<std::pair<std::string, std::string>> files{
        {"png", *bitmap::Encode(picture, "png")},
        {"jpeg", *bitmap::Encode(picture, "jpeg")},
        {"gif", *bitmap::Encode(picture, "gif")},
    };
    for (const auto& [format, file] : files) {
        ASSERT_TRUE(bitmap::Decode(file)) << format;
        // A GIF is complete once its first frame is; only the trailer may go.
        const size_t complete = format == "gif" ? file.size() - 1 : file.size();
        // Starts at 8 so that the signature is whole; a shorter piece could be reported as an
        // unknown format, without the prefix expected below. The step grows with the file and
        // keeps the number of cuts below about a hundred.
        for (size_t length = 8; length < complete; length += 1 + file.size() / 97) {
            auto cut = bitmap::Decode(file.substr(0, length));
            ASSERT_FALSE(cut) << format << " cut at " << length;
            EXPECT_EQ(cut.error().message().substr(0, format.size() + 2), format + ": ");
        }
        // The loop's step may jump over the shortest possible cut, so it is tried here. For a GIF
        // this removes the trailer and one byte of the frame.
        EXPECT_FALSE(bitmap::Decode(file.substr(0, complete - 1))) << format;
        // Changed bytes inside the data: PNG checksums catch them; the others must at least not fail badly.
        std::string corrupt = file;
        // XOR with a nonzero value changes every byte it touches. The middle third is used, which
        // leaves the signature intact.
        for (size_t i = corrupt.size() / 3; i < corrupt.size() * 2 / 3; i += 7) corrupt[i] ^= 0x5a;
        auto decoded = bitmap::Decode(corrupt);
        if (format == "png") {
            EXPECT_FALSE(decoded);
        }
    }
}

TEST(Decode, RefusesHugeDimensionsBeforeAllocating) {
    // PNG headers: too wide, too tall, and within the side limit but with too many pixels.
    for (const auto& [width, height] : {std::pair{100000, 1}, {1, 70000}, {20000, 20000}}) {
        // IHDR is 13 bytes: width, height, bit depth 8, colour type 6, then three zero bytes for
        // compression, filter and interlace.
        std::string header = be32(width) + be32(height) + bytes({8, 6, 0, 0, 0});
        const std::string png = "\x89PNG\r\n\x1a\n" + fixtures::pngChunk("IHDR", header) +
                                fixtures::pngChunk("IDAT", bytes({0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01})) +
                                fixtures::pngChunk("IEND", "");
        auto picture = bitmap::Decode(png);
        ASSERT_FALSE(picture) << width << "x" << height;
        EXPECT_EQ(picture.error().message().substr(0, 5), "png: ");
    }

    // A real JPEG whose frame header claims 60000 × 60000.
    std::string jpeg = *bitmap::Encode(gradient(16, 16), "jpeg");
    const size_t frame = fixtures::jpegLayout(jpeg).frameOffset;
    // The size follows the marker (2 bytes), the segment length (2) and the precision (1), height
    // before width. 0xea60 is 60000.
    jpeg.replace(frame + 5, 4, bytes({0xea, 0x60, 0xea, 0x60}));
    auto picture = bitmap::Decode(jpeg);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().message(), "jpeg: the picture is 60000x60000 pixels (3600 megapixels), more than the 64 megapixels a picture may have");

    // A GIF whose screen and frame claim 65535 × 65535.
    std::string gif = fixtures::makeGIF(65535, 65535, {{0, 0, 0}, {1, 1, 1}}, {{0, 0, 65535, 65535, {0}}});
    // 65535 is the most a 16-bit GIF field can hold. The product, 4294836225, does not fit a
    // signed 32-bit integer, so the pixel count needs a wider type to be reported as 4295
    // megapixels.
    picture = bitmap::Decode(gif);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().message(), "gif: the picture is 65535x65535 pixels (4295 megapixels), more than the 64 megapixels a picture may have");

    // A few bytes of PNG header claiming 16384 x 16384: refused by its size, before a pixel is decoded.
    const std::string claim = "\x89PNG\r\n\x1a\n" + fixtures::pngChunk("IHDR", be32(16384) + be32(16384) + bytes({8, 2, 0, 0, 0})) +
                              fixtures::pngChunk("IDAT", bytes({0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01})) +
                              fixtures::pngChunk("IEND", "");
    picture = bitmap::Decode(claim);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().message(), "png: the picture is 16384x16384 pixels (268 megapixels), more than the 64 megapixels a picture may have");
    // Hashing an encoded picture must refuse the same oversized header.
    EXPECT_FALSE(bitmap::ComputeHashOfEncoded(claim));
}

// GIF stores the low byte first, unlike PNG and JPEG: 8000 (0x1f40) becomes 40 1f.
std::string littleEndian16(int v) { return bytes({v & 0xff, (v >> 8) & 0xff}); }

// These sizes pass the pixel limit: 8000 x 8000 is exactly 64 megapixels and 4000 x 4000 is 16.
// The refusal therefore has to come from comparing the claimed size with the data that is there.
TEST(Decode, HeadersClaimingMoreThanTheDataHoldsAreRefused) {
    const auto small = fixtures::uniform(16, 16, {10, 20, 30, 255});

    std::string jpeg = *bitmap::Encode(small, "jpeg");
    jpeg.replace(fixtures::jpegLayout(jpeg).frameOffset + 5, 4, bytes({0x1f, 0x40, 0x1f, 0x40}));  // 8000 x 8000

    std::string gif = *bitmap::Encode(small, "gif");
    // The screen size starts at byte 6, after the signature. It is raised along with the frame
    // size, because a frame larger than its screen would be refused for that reason instead.
    gif.replace(6, 4, littleEndian16(8000) + littleEndian16(8000));
    // The search begins after the signature and screen descriptor, 6 + 7 bytes. In the descriptor
    // the separator and the left and top offsets take 5 bytes, so width and height start at + 5.
    const size_t descriptor = gif.find('\x2c', 13);
    ASSERT_NE(descriptor, std::string::npos);
    gif.replace(descriptor + 5, 4, littleEndian16(8000) + littleEndian16(8000));

    // 16-bit RGBA: 128 MB of pixels behind a few bytes.
    const std::string png = "\x89PNG\r\n\x1a\n" + fixtures::pngChunk("IHDR", be32(4000) + be32(4000) + bytes({16, 6, 0, 0, 0})) +
                            fixtures::pngChunk("IDAT", bytes({0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01})) +
                            fixtures::pngChunk("IEND", "");

    // The JPEG text is one of libjpeg's warnings. The library itself would carry on and fill in
    // the missing part, so the decoder has to treat that warning as an error.
    for (const auto& [data, message] : {std::pair{jpeg, "jpeg: Corrupt JPEG data: premature end of data segment"},
                                        std::pair{gif, "gif: image data too short for 8000x8000"},
                                        std::pair{png, "png: image data too short for 4000x4000"}}) {
        auto decoded = bitmap::Decode(data);
        ASSERT_FALSE(decoded) << message;
        EXPECT_EQ(decoded.error().message(), message);
    }
}

TEST(GIF, OnlyTheFirstFrameNeedsToBeWhole) {
    const fixtures::GifFrame first{0, 0, 3, 2, {0, 1, 2, 2, 1, 0}};
    const fixtures::GifFrame second{0, 0, 4, 4, std::vector<std::uint8_t>(16, 1)};
    const std::string whole = fixtures::makeGIF(4, 4, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {first, second});
    // Cut inside the second frame's image data.
    auto decoded = bitmap::Decode(whole.substr(0, whole.size() - 6));
    ASSERT_TRUE(decoded) << decoded.error().message();
    // The bounds are those of the first frame, not of the 4 x 4 screen, and the pixels are still
    // palette indices.
    EXPECT_EQ(decoded->bounds, (bitmap::Rectangle{0, 0, 3, 2}));
    EXPECT_EQ(*decoded->pixels, (std::vector<std::uint8_t>{0, 1, 2, 2, 1, 0}));
}

TEST(Encode, RefusesUnknownFormatsAndEmptyPictures) {
    auto encoded = bitmap::Encode(fixtures::uniform(2, 2, {1, 2, 3, 255}), "bmp");
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().message(), "Encode found unknown format: bmp");
    for (const char* format : {"png", "jpeg", "gif"}) {
        EXPECT_FALSE(bitmap::Encode(RGBAPicture::make(0, 3), format)) << format;
        RGBAPicture broken = RGBAPicture::make(4, 4);
        // The bounds still say 4 x 4, which needs 64 bytes, but 10 are left. An encoder that
        // trusted the bounds would read past the end.
        broken.pixels.resize(10);
        EXPECT_FALSE(bitmap::Encode(broken, format)) << format;
    }
}

}  // namespace
