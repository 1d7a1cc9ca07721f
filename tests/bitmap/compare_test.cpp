/*
 * Pins down the picture hash and the similarity score. Pictures are drawn in memory, hashed, and
 * compared as 32 hex digits or as Hash values, covering blank, gradient, patterned, transparent
 * and empty input. Similarity is tested apart from pictures, by flipping a known number of bits in
 * a fixed hash.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "bitmap/compare.hpp"
#include "fixtures.hpp"

namespace {

using bitmap::Hash;
using bitmap::Picture;
using fixtures::Pixel;

// Moves the pixels into shared const storage, so the temporary pictures built in the tests are not
// copied here.
Picture picture(bitmap::RGBAPicture rgba) {
    return Picture::fromRGBA(std::make_shared<const bitmap::RGBAPicture>(std::move(rgba)));
}

// Each half is padded to 16 digits; without the padding, leading zeros would vanish and the border
// between the halves would shift.
std::string text(const Hash& hash) { return fmt::format("{:016x}{:016x}", hash.Horizontal, hash.Vertical); }

// The casts keep the low byte, so callers stay within 0 to 255 if they want a steady gradient; 30
// × 8 = 240 does.
Pixel grey(int v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), 255};
}

TEST(ComputeHash, UniformPicturesHashToZero) {
    // The sizes range from a single pixel to a very tall picture, so both enlarging and shrinking
    // must leave a flat colour flat.
    for (const auto& [width, height] : {std::pair{1, 1}, {9, 9}, {640, 480}, {3, 1000}}) {
        const Hash hash = bitmap::ComputeHash(picture(fixtures::uniform(width, height, {90, 140, 200, 255})));
        EXPECT_EQ(text(hash), "00000000000000000000000000000000") << width << "x" << height;
    }
}

TEST(ComputeHash, GradientsSetEveryBitOfTheirDirection) {
    const Hash horizontal = bitmap::ComputeHash(picture(fixtures::rgba(9, 9, [](int x, int) { return grey(30 * x); })));
    EXPECT_EQ(text(horizontal), "ffffffffffffffff0000000000000000");
    const Hash vertical = bitmap::ComputeHash(picture(fixtures::rgba(9, 9, [](int, int y) { return grey(30 * y); })));
    EXPECT_EQ(text(vertical), "0000000000000000ffffffffffffffff");
}

TEST(ComputeHash, KnownPicturesKeepTheirIdentifiers) {
    // Identifiers are stored data: these values were worked out independently of this code.
    const auto pattern = [](int x, int y) {
        return Pixel{static_cast<std::uint8_t>((x * 7 + y * 13) % 256), static_cast<std::uint8_t>((x * x + y) % 256),
                     static_cast<std::uint8_t>((x * y) % 256), 255};
    };
    EXPECT_EQ(text(bitmap::ComputeHash(picture(fixtures::rgba(37, 23, pattern)))), "ece8e9e0cbce6ce9fefcf1e3cf9f3f7f");
    EXPECT_EQ(text(bitmap::ComputeHash(picture(fixtures::rgba(200, 150, pattern)))),
              "b6b69795c7c64838beb4beb5ff8684ff");
}

TEST(ComputeHash, TransparentIsBlack) {
    // Left half transparent (white colour, alpha 0, straight), right half white; against black on the left.
    Picture transparent;
    transparent.model = bitmap::ColorModel::NRGBA;
    transparent.bounds = {0, 0, 16, 16};
    // 16 pixels of 4 bytes each, with no padding.
    transparent.stride = 64;
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            pixels.insert(pixels.end(), {255, 255, 255, static_cast<std::uint8_t>(x < 8 ? 0 : 255)});
    }
    transparent.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
    const Hash black =
        bitmap::ComputeHash(picture(fixtures::rgba(16, 16, [](int x, int) { return grey(x < 8 ? 0 : 255); })));
    // Guards the next check: if the picture hashed to zero, two blank results would compare equal
    // and prove nothing.
    EXPECT_NE(black, Hash{});
    EXPECT_EQ(bitmap::ComputeHash(transparent), black);
    EXPECT_EQ(bitmap::ComputeHash(picture(fixtures::uniform(7, 5, {0, 0, 0, 0}))), Hash{});
}

TEST(ComputeHash, APictureWithoutPixelsHashesLikeABlankOne) {
    EXPECT_EQ(bitmap::ComputeHash(picture(bitmap::RGBAPicture::make(0, 0))), Hash{});
    EXPECT_EQ(bitmap::ComputeHash(picture(bitmap::RGBAPicture::make(0, 12))), Hash{});
    Picture paletted;
    paletted.model = bitmap::ColorModel::Paletted;
    // Zero width but a height of 5, away from the origin, with neither pixels nor a palette.
    paletted.bounds = {4, 4, 4, 9};
    EXPECT_EQ(bitmap::ComputeHash(paletted), Hash{});
    EXPECT_EQ(bitmap::ComputeHash(Picture{}), Hash{});
}

TEST(Similarity, CountsDifferingBits) {
    const Hash base{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
    // Flips the lowest bits first, filling Horizontal and then Vertical, so 65 bits means all of
    // the first half and bit 0 of the second.
    const auto flip = [&](int bits) {
        Hash other = base;
        for (int i = 0; i < bits; ++i) {
            if (i < 64) {
                other.Horizontal ^= std::uint64_t{1} << i;
            } else {
                other.Vertical ^= std::uint64_t{1} << (i - 64);
            }
        }
        return other;
    };
    // The score is the share of equal bits, rounded down: 12 flips leave 116 / 128 = 90.6%, giving
    // 90, and 13 leave 89.8%, giving 89. Rounding to nearest would fail on both.
    for (const auto& [bits, similarity] : {std::pair{0, 100}, {1, 99}, {12, 90}, {13, 89}, {64, 50}, {128, 0}}) {
        EXPECT_EQ(bitmap::Similarity(base, flip(bits)), similarity) << bits;
        EXPECT_EQ(bitmap::Similarity(flip(bits), base), similarity) << bits;
    }
    EXPECT_EQ(bitmap::countBits(0), 0);
    EXPECT_EQ(bitmap::countBits(~std::uint64_t{0}), 64);
    // The top and bottom bits together catch a count that misses either end of the word.
    EXPECT_EQ(bitmap::countBits(0x8000000000000001ULL), 2);
}

}  // namespace
