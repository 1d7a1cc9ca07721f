// JPEG colour spaces that the encoder does not write, made with libjpeg; WebP files, which no encoder here writes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "base/files.hpp"
#include "base/path.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/color.hpp"
#include "bitmap/compare.hpp"
#include "fixtures.hpp"

namespace {

std::string picturesFile(std::string_view name) {
    auto bytes = base::readFile(base::joinPath(MARROWLUME_TEST_PICTURES, name));
    EXPECT_TRUE(bytes) << bytes.error().message();
    return bytes ? *bytes : std::string();
}

// 64-bit FNV-1a of the premultiplied RGBA bytes.
std::string pixelDigest(const bitmap::RGBAPicture& picture) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const std::uint8_t byte : picture.pixels) hash = (hash ^ byte) * 0x100000001b3u;
    return fmt::format("{:016x}", hash);
}

// The pixels and identifiers recorded once: the Linux build and the Windows build (Debian's libwebp built for
// MinGW) must decode every kind of WebP to the same bytes.
TEST(WebP, StillPicturesDecodeToTheRecordedPixelsOnEveryBuild) {
    struct Case {
        const char* file;
        const char* pixels;
        const char* id;  // the picture identifier
    };
    const Case cases[] = {
        {"scene.webp", "2bc82ac02cee15dd", "3f9fdbe7736b67767f3fd9cd07fb9ffe"},              // lossy
        {"scene-lossy-alpha.webp", "c2806ceb327841e8", "3898d8e0706864707f3fd9cd07fb9ffe"},  // lossy, an alpha chunk
        {"scene-alpha.webp", "fd73e8de65df5619", "3898d8e0706864707f3fd9cd07fb9ffe"},        // lossless, translucent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto picture = bitmap::Decode(picturesFile(c.file));
        ASSERT_TRUE(picture) << picture.error().message();
        EXPECT_EQ(picture->format, "webp");
        EXPECT_EQ(picture->bounds, (bitmap::Rectangle{0, 0, 72, 48}));
        const auto rgba = bitmap::RGBA(*picture);
        EXPECT_EQ(pixelDigest(*rgba), c.pixels);
        const bitmap::Hash hash = bitmap::ComputeHash(*picture);
        EXPECT_EQ(fmt::format("{:016x}{:016x}", hash.Horizontal, hash.Vertical), c.id);
        EXPECT_EQ(*bitmap::ComputeHashOfEncoded(picturesFile(c.file)), hash);
    }
    // Lossless is exact: the same pixels as the PNG it was made from; lossy is the same picture as the JPEG.
    EXPECT_EQ(bitmap::RGBA(*bitmap::Decode(picturesFile("scene-alpha.webp")))->pixels,
              bitmap::RGBA(*bitmap::Decode(picturesFile("scene.png")))->pixels);
    EXPECT_GE(bitmap::Similarity(bitmap::ComputeHash(*bitmap::Decode(picturesFile("scene.webp"))),
                                 bitmap::ComputeHash(*bitmap::Decode(picturesFile("scene.jpg")))),
              90);
}

// "RIFF", the size, "WEBP", a VP8X chunk with a canvas of width x height and nothing after it.
std::string extendedHeader(std::uint32_t width, std::uint32_t height) {
    std::string chunk = "VP8X";
    chunk += std::string("\x0a\0\0\0", 4) + std::string(4, '\0');
    for (std::uint32_t value : {width - 1, height - 1}) {
        for (int i = 0; i < 3; ++i) chunk.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    std::string riff = "RIFF";
    const std::uint32_t size = static_cast<std::uint32_t>(chunk.size() + 4);
    for (int i = 0; i < 4; ++i) riff.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
    return riff + "WEBP" + chunk;
}

TEST(WebP, AnimationsCutFilesAndOversizedCanvasesAreRefused) {
    const std::string lossy = picturesFile("scene.webp");
    const std::pair<std::string, std::string> cases[] = {
        {picturesFile("animated.webp"), "webp: animated pictures are not supported"},
        {lossy.substr(0, lossy.size() / 2), "webp: unexpected end of data"},
        {lossy.substr(0, 11), "image: unknown format"},
        // Refused from the header, before a pixel is allocated.
        {extendedHeader(70000, 10), "webp: the picture is 70000x10 pixels, more than the 65535 pixels a side may have"},
        {extendedHeader(40000, 40000),
         "webp: the picture is 40000x40000 pixels (1600 megapixels), more than the 64 megapixels a picture may have"},
    };
    for (const auto& [bytes, message] : cases) {
        auto picture = bitmap::Decode(bytes);
        ASSERT_FALSE(picture) << message;
        EXPECT_EQ(picture.error().message(), message);
    }
}

// `space` is the colour space of the samples and of the file.
std::string writeJPEG(int width, int height, J_COLOR_SPACE space, int components,
                      const std::vector<std::uint8_t>& samples) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the process on a fatal error, so no results are
    // checked here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null buffer makes libjpeg allocate the output itself with malloc. The pointer and size are
    // final only after jpeg_finish_compress, and the caller has to free the buffer.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = space;
    // The defaults depend on in_color_space, so that is set first. For RGB input they would choose
    // YCbCr for the file; the next call puts the wanted space back, and the samples are stored
    // without a colour transform.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, space);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows are packed without padding, so row y starts at y * width * components. The cast is
        // needed because the interface takes a non-const pointer, though the compressor only reads
        // the row. jpeg_write_scanlines advances next_scanline, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + info.next_scanline * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string jpeg(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return jpeg;
}

TEST(JPEG, GreyPicturesDecodeAsGrey) {
    std::vector<std::uint8_t> levels;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) levels.push_back(static_cast<std::uint8_t>(x * 16));
    }
    auto picture = bitmap::Decode(writeJPEG(16, 16, JCS_GRAYSCALE, 1, levels));
    ASSERT_TRUE(picture) << picture.error().message();
    EXPECT_EQ(picture->format, "jpeg");
    ASSERT_EQ(picture->model, bitmap::ColorModel::Gray);
    const auto gray = bitmap::Grayscale(*picture);
    // A grey picture needs no conversion, so the same object must come back instead of a copy.
    EXPECT_EQ(gray.get(), picture->gray.get());
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(gray->pixels[i], levels[i], 4) << i;
}

TEST(JPEG, AdobeCMYKPicturesDecodeToRGB) {
    // Adobe CMYK is stored inverted: (255, 0, 255, 255) is red, K at 128 halves it.
    std::vector<std::uint8_t> samples;
    // The first 32 of the 64 pixels are the top four rows. Multiplying by K gives 255 * 128 / 255
    // = 128 for the bright channels in the lower half.
    for (int i = 0; i < 64; ++i)
        samples.insert(samples.end(), {255, 0, 255, static_cast<std::uint8_t>(i < 32 ? 255 : 128)});
    auto picture = bitmap::Decode(writeJPEG(8, 8, JCS_CMYK, 4, samples));
    ASSERT_TRUE(picture) << picture.error().message();
    EXPECT_EQ(picture->model, bitmap::ColorModel::CMYK);
    const auto rgba = bitmap::RGBA(*picture);
    const auto top = fixtures::pixelAt(*rgba, 1, 1);
    const auto bottom = fixtures::pixelAt(*rgba, 6, 6);
    EXPECT_NEAR(top[0], 255, 4);
    EXPECT_NEAR(top[1], 0, 4);
    EXPECT_NEAR(top[2], 255, 4);
    EXPECT_NEAR(bottom[0], 128, 4);
    EXPECT_EQ(bottom[3], 255);
}

TEST(JPEG, RGBPicturesWithoutColourTransformDecodeAsRGBA) {
    std::vector<std::uint8_t> samples;
    for (int i = 0; i < 64; ++i) samples.insert(samples.end(), {200, 100, 50});
    auto picture = bitmap::Decode(writeJPEG(8, 8, JCS_RGB, 3, samples));
    ASSERT_TRUE(picture) << picture.error().message();
    // With no colour transform in the file, the samples land directly in picture->rgba, and alpha
    // is filled with 255.
    ASSERT_EQ(picture->model, bitmap::ColorModel::RGBA);
    const auto pixel = fixtures::pixelAt(*picture->rgba, 3, 3);
    EXPECT_NEAR(pixel[0], 200, 4);
    EXPECT_NEAR(pixel[1], 100, 4);
    EXPECT_NEAR(pixel[2], 50, 4);
    EXPECT_EQ(pixel[3], 255);
}

TEST(HashOfEncoded, IsTheHashOfTheDecodedPictureOrDecodesFailure) {
    // JPEGs of every colour space, cut at several places (in the header, in the scan, before the end marker),
    // and files of other formats: the streamed hash equals decoding then hashing, or fails with Decode's message.
    std::mt19937 random(5);
    // The fixed seed gives the same samples on every run, so a failure can be repeated. Noise
    // makes neighbouring blocks differ, so a row or block put in the wrong place changes the
    // picture.
    const auto noise = [&](int count) {
        std::vector<std::uint8_t> samples(static_cast<size_t>(count));
        for (auto& sample : samples) sample = static_cast<std::uint8_t>(random());
        return samples;
    };
    // Neither side is a multiple of 8, so the JPEG has partly filled blocks at the right and
    // bottom edges. The largest values, 60 * 4 = 240 and 36 * 6 = 216, still fit a byte.
    const auto photo = fixtures::rgba(61, 37, [](int x, int y) {
        return fixtures::Pixel{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 6),
                               static_cast<std::uint8_t>((x * y) % 256), 255};
    });
    // The YCbCr file must stay first, because the cuts below are taken from files.front().
    std::vector<std::pair<std::string, std::string>> files = {
        {"YCbCr", *bitmap::Encode(photo, "jpeg")},
        {"grey", writeJPEG(33, 20, JCS_GRAYSCALE, 1, noise(33 * 20))},
        {"RGB", writeJPEG(20, 33, JCS_RGB, 3, noise(20 * 33 * 3))},
        {"CMYK", writeJPEG(17, 9, JCS_CMYK, 4, noise(17 * 9 * 4))},
        {"PNG", *bitmap::Encode(photo, "png")},
        {"GIF", *bitmap::Encode(photo, "gif")},
        {"not a picture", "\xff\xd8 nothing"},
    };
    // This is a copy, not a reference: the emplace_back calls below may move the vector's
    // elements.
    const std::string whole = files.front().second;
    // Two bytes leave just the start marker, and size - 2 drops just the end marker.
    for (const size_t cut : {size_t{2}, size_t{100}, whole.size() / 2, whole.size() - 2}) {
        files.emplace_back("YCbCr cut at " + std::to_string(cut), whole.substr(0, cut));
    }
    // Every row whole, the file cut inside a comment after the scan: only the end of decoding sees it.
    files.emplace_back("cut after the scan", whole.substr(0, whole.size() - 2) + std::string("\xff\xfe\x00\x20" "comm", 8));
    for (const auto& [name, bytes] : files) {
        const auto decoded = bitmap::Decode(bytes);
        const auto hash = bitmap::ComputeHashOfEncoded(bytes);
        // Stops the test on a mismatch, since the branches below read the value or the error of
        // both results on the strength of this check.
        ASSERT_EQ(hash.has_value(), decoded.has_value()) << name;
        if (decoded) {
            EXPECT_EQ(*hash, bitmap::ComputeHash(*decoded)) << name;
        } else {
            EXPECT_EQ(hash.error().message(), decoded.error().message()) << name;
        }
    }
}

}  // namespace
