// The Windows codec's own paths: JPEG colour spaces read from files that libjpeg wrote, the size checks made
// before WIC allocates, and GIF frames after the first.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bitmap/codec.hpp"
#include "bitmap/color.hpp"
#include "fixtures.hpp"

namespace {

// Turns each pair of digits into one byte; an odd last digit is ignored. The constants below call
// this while the program starts, before any test runs, and std::stoi throws if a pair does not
// begin with a number.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// 8 x 8 grey, level 32 x column, quality 95.
const std::string greyJPEG = fromHex(
    "ffd8ffe000104a46494600010100000100010000ffdb00430002010101010102010101020202020204030202020205040403"
    "04060506060605060606070908060709070606080b08090a0a0a0a0a06080b0c0b0a0c090a0a0affc0000b08000800080101"
    "1100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b51000020103030204030505"
    "04040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a"
    "25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a8384858687"
    "88898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2"
    "e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda0008010100003f00f3ff00f836e3fe601ff6cbfa57ffd9");

// 8 x 8 Adobe CMYK (stored inverted): (255, 0, 255, 255) in the top half, K at 128 in the bottom half.
const std::string cmykJPEG = fromHex(
    "ffd8ffee000e41646f626500640000000000ffdb004300020101010101020101010202020202040302020202050404030406"
    "0506060605060606070908060709070606080b08090a0a0a0a0a06080b0c0b0a0c090a0a0affc00014080008000804431100"
    "4d11005911004b1100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b510000201"
    "0303020403050504040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282"
    "090a161718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778"
    "797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5"
    "d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda000e0443004d0059004b00003f00fdfcafe7febf7f2bef"
    "eff87e67fd5aeffe5edffdc55fffd9");

// 8 x 8 RGB without colour transform (Adobe transform 0), every pixel (200, 100, 50).
const std::string rgbJPEG = fromHex(
    "ffd8ffee000e41646f626500640000000000ffdb004300020101010101020101010202020202040302020202050404030406"
    "0506060605060606070908060709070606080b08090a0a0a0a0a06080b0c0b0a0c090a0a0affc00011080008000803521100"
    "471100421100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b510000201030302"
    "0403050504040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a16"
    "1718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a83"
    "8485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8"
    "d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda000c03520047004200003f00fd20af0fafcc7affd9");

// Each file must arrive in the model that matches its stored colour space, and the lossy samples
// are compared with a tolerance of 4.
TEST(WindowsJPEG, ColourSpacesDecodeIntoTheirModels) {
    auto grey = bitmap::Decode(greyJPEG);
    ASSERT_TRUE(grey) << grey.error().message();
    ASSERT_EQ(grey->model, bitmap::ColorModel::Gray);
    // The picture is 8 wide, so index 8 + x is column x of the second row. The levels rise from 0
    // to 7 * 32 = 224.
    for (int x = 0; x < 8; ++x) EXPECT_NEAR(grey->gray->pixels[static_cast<size_t>(8 + x)], 32 * x, 4) << x;

    auto cmyk = bitmap::Decode(cmykJPEG);
    ASSERT_TRUE(cmyk) << cmyk.error().message();
    ASSERT_EQ(cmyk->model, bitmap::ColorModel::CMYK);
    const auto cmykRGBA = bitmap::RGBA(*cmyk);
    const auto top = fixtures::pixelAt(*cmykRGBA, 1, 1);
    const auto bottom = fixtures::pixelAt(*cmykRGBA, 6, 6);
    // The samples are stored inverted, so a channel is the sample times K: 255 * 255 / 255 = 255
    // in the top half and 255 * 128 / 255 = 128 in the bottom half.
    EXPECT_NEAR(top[0], 255, 4);
    EXPECT_NEAR(top[1], 0, 4);
    EXPECT_NEAR(top[2], 255, 4);
    EXPECT_NEAR(bottom[0], 128, 4);
    EXPECT_EQ(bottom[3], 255);

    auto rgb = bitmap::Decode(rgbJPEG);
    ASSERT_TRUE(rgb) << rgb.error().message();
    // Without a colour transform the samples are already RGB, so they are read from picture->rgba
    // with no conversion in between.
    ASSERT_EQ(rgb->model, bitmap::ColorModel::RGBA);
    const auto pixel = fixtures::pixelAt(*rgb->rgba, 3, 3);
    EXPECT_NEAR(pixel[0], 200, 4);
    EXPECT_NEAR(pixel[1], 100, 4);
    EXPECT_NEAR(pixel[2], 50, 4);
    EXPECT_EQ(pixel[3], 255);
}

// The braces build a string from exactly two characters, so a zero byte is kept: 16384 gives 00
// 40, the low byte first as GIF wants it.
std::string littleEndian16(int v) { return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }

TEST(WindowsDecode, HeadersClaimingMoreThanTheDataHoldsAreRefused) {
    // A real 16 x 16 picture supplies valid files whose headers are then enlarged, so the claimed
    // size is the only thing wrong with them.
    const auto small = fixtures::uniform(16, 16, {10, 20, 30, 255});

    std::string jpeg = *bitmap::Encode(small, "jpeg");
    // Finds the baseline frame marker. Height and width start 5 bytes after it, behind the marker,
    // the segment length and the sample precision.
    const size_t frame = jpeg.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    // The explicit length is needed because the literal contains zero bytes. Each pair, 0x4000, is
    // 16384.
    jpeg.replace(frame + 5, 4, std::string("\x40\x00\x40\x00", 4));

    std::string gif = *bitmap::Encode(small, "gif");
    // The screen size at offset 6 grows along with the frame below; otherwise the frame would lie
    // outside the screen, which is a different error.
    gif.replace(6, 4, littleEndian16(16384) + littleEndian16(16384));
    const size_t descriptor = gif.find('\x2c', 13);
    ASSERT_NE(descriptor, std::string::npos);
    // Width and height follow the separator byte and the two 16-bit positions, 1 + 2 + 2 = 5
    // bytes.
    gif.replace(descriptor + 5, 4, littleEndian16(16384) + littleEndian16(16384));

    // 16-bit RGBA: 2 GiB of pixels behind a few bytes.
    const std::string header("\x00\x00\x40\x00\x00\x00\x40\x00\x10\x06\x00\x00\x00", 13);
    const std::string png = "\x89PNG\r\n\x1a\n" + fixtures::pngChunk("IHDR", header) +
                            fixtures::pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                            fixtures::pngChunk("IEND", "");

    // Comparing the whole message shows that each file was refused for its missing data and not
    // for some other reason. The claimed 16384 * 16384 = 268435456 pixels must be weighed against
    // the few bytes present before memory is reserved for them.
    for (const auto& [bytes, message] : {std::pair{jpeg, "jpeg: Corrupt JPEG data: premature end of data segment"},
                                         std::pair{gif, "gif: image data too short for 16384x16384"},
                                         std::pair{png, "png: image data too short for 16384x16384"}}) {
        auto decoded = bitmap::Decode(bytes);
        ASSERT_FALSE(decoded) << message;
        EXPECT_EQ(decoded.error().message(), message);
    }
}

TEST(WindowsGIF, OnlyTheFirstFrameNeedsToBeWhole) {
    const fixtures::GifFrame first{0, 0, 3, 2, {0, 1, 2, 2, 1, 0}};
    // This frame is larger than the first and filled with index 1, so using any of it would change
    // the bounds or the pixels checked below.
    const fixtures::GifFrame second{0, 0, 4, 4, std::vector<std::uint8_t>(16, 1)};
    const std::string whole = fixtures::makeGIF(4, 4, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {first, second});
    // Cut inside the second frame's image data.
    const std::string cut = whole.substr(0, whole.size() - 6);
    // The first frame's data is complete in the cut file, so decoding must succeed although the
    // rest of the file is damaged.
    auto decoded = bitmap::Decode(cut);
    ASSERT_TRUE(decoded) << decoded.error().message();
    // The 3 x 2 frame sets the bounds, not the 4 x 4 screen.
    EXPECT_EQ(decoded->bounds, (bitmap::Rectangle{0, 0, 3, 2}));
    // These are the first frame's palette indices in row order, unchanged by the decoder.
    EXPECT_EQ(*decoded->pixels, (std::vector<std::uint8_t>{0, 1, 2, 2, 1, 0}));
}

}  // namespace
