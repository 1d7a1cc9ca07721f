/*
 * Checks the picture scaler against weights and bytes worked out by hand and against a slow pass
 * of plain loops. Scaling is one step run twice: a pass filters each row to the new width and
 * writes it out as a column, so the second pass filters the former columns and turns the picture
 * upright again. The reference takes its weights from precomputeLanczos too, so separate tests pin
 * that table down. The choice of row filter outlasts a call, so tests that switch it go through
 * forEachScalerPath, which sets it back. Random inputs use fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bitmap/color.hpp"
#include "bitmap/scale.hpp"
#include "bitmap/scale_detail.hpp"
#include "fixtures.hpp"

namespace {

using bitmap::ColorModel;
using bitmap::RGBAPicture;
using fixtures::Pixel;

// One pass written plainly: every sample position clamped on its own, 64-bit sums.
RGBAPicture referencePass(const RGBAPicture& input, int scaled) {
    const int width = input.bounds.width();
    const int height = input.bounds.height();
    const auto table = bitmap::detail::precomputeLanczos(width, scaled);
    // Width and height swap roles here: the output is as wide as the input is high. Calling the
    // function on its own result therefore scales the other axis and restores the orientation.
    RGBAPicture output = RGBAPicture::make(height, scaled);
    for (int y = 0; y < height; ++y) {
        for (int o = 0; o < scaled; ++o) {
            std::int64_t sums[4] = {};
            std::int64_t multipliersSum = 0;
            // Positions count bytes, not pixels, which is why they advance by 4. They may start
            // below zero or run past the row.
            int position = table.firstSamplePositions[o];
            for (int k = 0; k < table.samplesPerOutputElement; ++k, position += 4) {
                const std::int64_t w =
                    table.sampleMultipliers[static_cast<size_t>(o) * table.samplesPerOutputElement + k];
                // Clamping to the first byte of a pixel keeps the channels aligned. In a row of 9
                // pixels, position -8 becomes 0 and position 36 becomes 32, the start of pixel 8.
                const int offset = std::clamp(position, 0, (width - 1) * 4);
                for (int c = 0; c < 4; ++c)
                    sums[c] += w * input.pixels[static_cast<size_t>(y) * input.stride + offset + c];
                multipliersSum += w;
            }
            for (int c = 0; c < 4; ++c) {
                // Output element o of input row y lands in row o, column y. The division drops the
                // fraction towards zero before the clamp, and the scaler has to round the same way
                // for the bytes to agree.
                output.pixels[static_cast<size_t>(o) * output.stride + y * 4 + c] =
                    static_cast<std::uint8_t>(std::clamp<std::int64_t>(sums[c] / multipliersSum, 0, 255));
            }
        }
    }
    return output;
}

RGBAPicture noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    return fixtures::rgba(width, height, [&](int, int) {
        // Alpha is drawn first because it bounds the colours: premultiplied channels may not
        // exceed it. The sum a + 1 is an int, so alpha 255 gives 256 and does not wrap, and alpha
        // 0 gives a remainder of 0.
        const auto a = static_cast<std::uint8_t>(random() % 256);
        return Pixel{static_cast<std::uint8_t>(random() % (a + 1)), static_cast<std::uint8_t>(random() % (a + 1)),
                     static_cast<std::uint8_t>(random() % (a + 1)), a};
    });
}

TEST(Kernel, SincAndLanczos) {
    EXPECT_EQ(bitmap::detail::sinc(0), 1);
    // Close to zero the result has to be exactly 1, not merely near it, so that the division by a
    // tiny argument does no harm.
    EXPECT_EQ(bitmap::detail::sinc(0.000009), 1);
    EXPECT_NEAR(bitmap::detail::sinc(0.5), 2 / 3.141592653589793, 1e-15);
    EXPECT_EQ(bitmap::detail::lanczos(0), 1);
    EXPECT_EQ(bitmap::detail::lanczos(3.0001), 0);
    EXPECT_EQ(bitmap::detail::lanczos(-3.0001), 0);
    EXPECT_EQ(bitmap::detail::lanczos(1.5), bitmap::detail::lanczos(-1.5));
    // Between 1 and 2 the kernel is negative. This lobe is what makes the scaler ring at sharp
    // edges.
    EXPECT_LT(bitmap::detail::lanczos(1.5), 0);
}

TEST(Weights, EqualSizesSitHalfwayBetweenInputElements) {
    const auto table = bitmap::detail::precomputeLanczos(9, 9);
    ASSERT_EQ(table.samplesPerOutputElement, 6);
    EXPECT_EQ(table.kernelInputScale, 1);
    for (int o = 0; o < 9; ++o) {
        // Element o reads inputs o - 2 to o + 3, so its centre lies at o + 0.5. Element 0 starts
        // at byte -8, two pixels before the row.
        EXPECT_EQ(table.firstSamplePositions[o], (o - 2) * 4);
        const std::vector<std::int16_t> weights(table.sampleMultipliers.begin() + o * 6,
                                                table.sampleMultipliers.begin() + o * 6 + 6);
        // These are kernel values times 256 with the fraction dropped: at distance 0.5 the kernel
        // is about 0.608, which gives 155, and at 1.5 about -0.135, which gives -34. They add up
        // to 254 and not 256, so a pass has to divide by the actual sum.
        EXPECT_EQ(weights, (std::vector<std::int16_t>{6, -34, 155, 155, -34, 6})) << o;
    }
}

TEST(Weights, ReducingWidensTheKernel) {
    const auto table = bitmap::detail::precomputeLanczos(500, 9);
    // 500 / 9 is 55.6, rounded up to 56, and the kernel spans 6 such steps: 6 * 56 = 336.
    EXPECT_EQ(table.samplesPerOutputElement, 336);  // m = 56
    EXPECT_EQ(table.kernelInputScale, 9.0 / 500.0);
    EXPECT_EQ(table.sampleMultipliers.size(), 9u * 336u);
    ASSERT_EQ(table.firstSamplePositions.size(), 9u);
    // Output element 4 is centred on input 250: its first element is 250 - 168 + 1.
    EXPECT_EQ(table.firstSamplePositions[4], 83 * 4);
    for (int o = 0; o < 9; ++o) {
        int sum = 0;
        for (int k = 0; k < 336; ++k) sum += table.sampleMultipliers[o * 336 + k];
        // The weights of an element are not normalised. Their sum grows with the reduction, here
        // to about 14222, and the tolerance of a twentieth (711) leaves room for the fractions
        // lost in each weight.
        EXPECT_NEAR(sum, 256 * 500 / 9, 256 * 500 / 9 / 20) << o;
    }
}

TEST(Scale, SameSizeIsNotTheIdentity) {
    const auto input = fixtures::rgba(9, 9, [](int x, int) {
        const auto v = static_cast<std::uint8_t>(30 * x);
        return Pixel{v, v, v, 255};
    });
    auto scaled = bitmap::Scale(input, 9, 9);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->bounds, (bitmap::Rectangle{0, 0, 9, 9}));
    EXPECT_EQ(scaled->stride, 36);
    // Element 2 lies between 60 and 90 and gives 75. At the left end pixel 0 repeats, so element 0
    // is (155 * 30 - 34 * 60 + 6 * 90) / 254 = 3150 / 254, cut to 12. The last value, 242, exceeds
    // the brightest input, 240, because of the negative weights.
    const std::uint8_t expected[] = {12, 45, 75, 105, 135, 165, 194, 227, 242};
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            const auto v = expected[x];
            EXPECT_EQ(fixtures::pixelAt(*scaled, x, y), (Pixel{v, v, v, 255})) << x << "," << y;
        }
    }
}

TEST(Scale, UniformColourStaysUniformAtAnySize) {
    const Pixel colour{40, 90, 20, 200};
    // Dividing by the sum of the weights actually used must return the colour exactly, with no
    // rounding drift. The sizes include a single pixel, where all samples repeat it, and pictures
    // enlarged along one axis while reduced along the other.
    for (const auto& [w, h, ow, oh] :
         {std::array{1, 1, 1, 1}, {1, 1, 5, 3}, {3, 7, 256, 256}, {1000, 10, 9, 9}, {17, 5, 4, 40}, {2, 300, 1, 1}}) {
        auto scaled = bitmap::Scale(fixtures::uniform(w, h, colour), ow, oh);
        ASSERT_TRUE(scaled) << scaled.error().message();
        ASSERT_EQ(scaled->bounds, (bitmap::Rectangle{0, 0, ow, oh}));
        for (int y = 0; y < oh; ++y) {
            for (int x = 0; x < ow; ++x)
                ASSERT_EQ(fixtures::pixelAt(*scaled, x, y), colour) << w << "x" << h << "->" << ow << "x" << oh;
        }
    }
}

// Runs `body` once with each implementation of the row filter that the processor has, then restores the best.
template <class Body>
void forEachScalerPath(Body body) {
    using bitmap::detail::ScalerPath;
    for (const ScalerPath path : {ScalerPath::Portable, ScalerPath::AVX2}) {
        // On a processor without AVX2 the body runs for the portable filter alone, so callers must
        // not count on two runs.
        if (!bitmap::detail::scalerPathAvailable(path)) continue;
        SCOPED_TRACE(path == ScalerPath::AVX2 ? "AVX2" : "portable");
        bitmap::detail::useScalerPath(path);
        // A failed ASSERT inside the body leaves only the body. The loop goes on to the next
        // filter, and the setting is still put back at the end.
        body();
    }
    bitmap::detail::useScalerPath(ScalerPath::AVX2);
}

TEST(Scale, MatchesThePlainFormulaIncludingTheEdges) {
    // Enlarging, reducing, sizes where every sample is clamped, and a reduction whose sums need 64 bits.
    forEachScalerPath([] {
        // The seed starts afresh inside the lambda, so each filter gets the same pictures.
        unsigned seed = 1;
        // For 40000 to 1 the weights add up to about 256 * 40000 = 10,240,000. A channel full of
        // 255 would then sum to about 2.6 thousand million, beyond a signed 32-bit integer.
        for (const auto& [w, h, ow, oh] : {std::array{5, 4, 23, 2},
                                           {1, 3, 4, 4},
                                           {2, 2, 1, 1},
                                           {31, 17, 9, 9},
                                           {900, 6, 256, 3},
                                           {257, 3, 256, 2},
                                           {40000, 1, 1, 1},
                                           {33000, 1, 2, 3}}) {
            const RGBAPicture input = noise(w, h, seed++);
            auto scaled = bitmap::Scale(input, ow, oh);
            ASSERT_TRUE(scaled) << scaled.error().message();
            const RGBAPicture expected = referencePass(referencePass(input, ow), oh);
            EXPECT_EQ(scaled->pixels, expected.pixels) << w << "x" << h << "->" << ow << "x" << oh;
        }
    });
}

TEST(Scale, EveryImplementationGivesTheSameBytes) {
    // Random sizes, so that the in-row samples of elements end at every offset of the vector loops; extreme
    // pixels, so that the quotients reach 0 and 255 and ringing passes both.
    std::mt19937 random(2024);
    for (int i = 0; i < 60; ++i) {
        const int w = 1 + static_cast<int>(random() % 300), h = 1 + static_cast<int>(random() % 40);
        const int ow = 1 + static_cast<int>(random() % 300), oh = 1 + static_cast<int>(random() % 40);
        RGBAPicture input = noise(w, h, random());
        if (i % 3 == 0) {
            // These bytes ignore premultiplication, so a colour may exceed its alpha. That is fine
            // here, since only agreement between the filters is tested.
            for (auto& byte : input.pixels) byte = (random() & 1) ? 255 : 0;
        }
        std::vector<std::vector<std::uint8_t>> results;
        forEachScalerPath([&] {
            auto scaled = bitmap::Scale(input, ow, oh);
            ASSERT_TRUE(scaled) << scaled.error().message();
            results.push_back(scaled->pixels);
        });
        // The first result serves as the yardstick. With a single available filter it is compared
        // with itself and the test says nothing.
        for (const auto& result : results) EXPECT_EQ(result, results.front()) << w << "x" << h << "->" << ow << "x" << oh;
    }
}

TEST(Scale, YCbCrRowsGiveTheBytesOfTheirRGBARows) {
    // Random sizes and samples, extreme ones in every third picture (clamped conversions, ringing); each way
    // of scaling, with each implementation, gives the bytes of Scale of the converted picture.
    std::mt19937 random(77);
    for (int i = 0; i < 40; ++i) {
        const int w = 1 + static_cast<int>(random() % 700), h = 1 + static_cast<int>(random() % 30);
        // Every fourth picture is scaled to 9 columns, so wide inputs also go through strong
        // reductions, up to about 77 times for 700 columns.
        const int ow = i % 4 == 0 ? 9 : 1 + static_cast<int>(random() % 300), oh = 1 + static_cast<int>(random() % 30);
        std::vector<std::uint8_t> ycbcr(static_cast<size_t>(w) * h * 3);
        for (auto& byte : ycbcr) byte = static_cast<std::uint8_t>(i % 3 == 0 ? ((random() & 1) ? 255 : 0) : random());
        // Rows are packed at 3 bytes a pixel without padding. The pointers lead into ycbcr, which
        // must stay alive and unresized while the scaler asks for rows.
        const auto rowAt = [&](int y) { return ycbcr.data() + static_cast<size_t>(y) * w * 3; };
        bitmap::Picture picture;
        picture.model = ColorModel::YCbCr;
        picture.bounds = {0, 0, w, h};
        picture.stride = w * 3;
        picture.pixels = std::make_shared<const std::vector<std::uint8_t>>(ycbcr);
        // The yardstick is made once, before the filters are switched, so both are held to the
        // same bytes.
        const auto expected = bitmap::Scale(*bitmap::RGBA(picture), ow, oh);
        ASSERT_TRUE(expected) << expected.error().message();
        forEachScalerPath([&] {
            auto scaled = bitmap::ScaleYCbCrRows(w, h, rowAt, ow, oh);
            ASSERT_TRUE(scaled) << scaled.error().message();
            EXPECT_EQ(scaled->pixels, expected->pixels) << w << "x" << h << "->" << ow << "x" << oh;
        });
    }
}

TEST(Scale, FirstAndLastPixelsRepeatOutward) {
    // One row; at equal size the first element reads -2 and -1 as pixel 0, the last reads 9, 10, 11 as pixel 8.
    const auto row = fixtures::rgba(9, 1, [](int x, int) {
        // Red marks only the first pixel and blue only the last, so one row tests both ends
        // without one disturbing the other.
        return Pixel{static_cast<std::uint8_t>(x == 0 ? 200 : 0), 0, static_cast<std::uint8_t>(x == 8 ? 100 : 0), 255};
    });
    auto pass = bitmap::detail::scaleHorizontallyAndTranspose(row, 9);
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->bounds, (bitmap::Rectangle{0, 0, 1, 9}));
    // The weights add up to 254. Element 0 reads pixel 0 with 6 - 34 + 155; element 8 reads pixel 8 with
    // 155 + 155 - 34 + 6.
    EXPECT_EQ(fixtures::pixelAt(*pass, 0, 0)[0], 127 * 200 / 254);
    // The weight 282 is larger than the total of 254 because the remaining weights, 6 and -34,
    // fall on pixels without blue. 28200 / 254 gives 111, brighter than the source value of 100.
    EXPECT_EQ(fixtures::pixelAt(*pass, 0, 8)[2], 282 * 100 / 254);
}

TEST(Scale, RingingIsClamped) {
    // A black-to-white edge enlarged 8 times: the filter undershoots below 0 and overshoots above 255.
    const auto edge = fixtures::rgba(8, 1, [](int x, int) {
        const auto v = static_cast<std::uint8_t>(x < 4 ? 0 : 255);
        return Pixel{v, v, v, 255};
    });
    auto pass = bitmap::detail::scaleHorizontallyAndTranspose(edge, 64);
    ASSERT_TRUE(pass);
    const auto table = bitmap::detail::precomputeLanczos(8, 64);
    bool under = false;
    bool over = false;
    for (int o = 0; o < 64; ++o) {
        std::int64_t sum = 0;
        std::int64_t weights = 0;
        for (int k = 0; k < table.samplesPerOutputElement; ++k) {
            // Dividing by 4 turns a byte position into a pixel index. It is exact for negative
            // positions too, as they are multiples of 4.
            const int x = std::clamp(table.firstSamplePositions[o] / 4 + k, 0, 7);
            const int w = table.sampleMultipliers[o * table.samplesPerOutputElement + k];
            sum += w * (x < 4 ? 0 : 255);
            weights += w;
        }
        const std::int64_t raw = sum / weights;
        under = under || raw < 0;
        over = over || raw > 255;
        EXPECT_EQ(fixtures::pixelAt(*pass, 0, o)[0], std::clamp<std::int64_t>(raw, 0, 255)) << o;
    }
    // Without these two checks the test could pass on an edge that stays within range and so would
    // not exercise the clamp.
    EXPECT_TRUE(under);
    EXPECT_TRUE(over);
}

TEST(Scale, ReadsOffsetPicturesFromTheirFirstByte) {
    const RGBAPicture compact = noise(3, 2, 99);
    RGBAPicture offset;
    offset.bounds = {10, 20, 13, 22};
    // Each row has 12 bytes of pixels and 8 of padding. The padding holds 0xee, so reading it, or
    // adding the bounds' origin to the address, would change the result.
    offset.stride = 20;
    offset.pixels.assign(40, 0xee);
    for (int y = 0; y < 2; ++y) std::copy_n(compact.pixels.begin() + y * 12, 12, offset.pixels.begin() + y * 20);
    auto a = bitmap::Scale(compact, 5, 7);
    auto b = bitmap::Scale(offset, 5, 7);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pixels, b->pixels);
    EXPECT_EQ(b->bounds, (bitmap::Rectangle{0, 0, 5, 7}));
}

TEST(ScaleSquare, GivesTheBytesOfScalingTheCroppedSquare) {
    std::mt19937 random(7);
    RGBAPicture picture = RGBAPicture::make(37, 23);
    for (auto& byte : picture.pixels) byte = static_cast<std::uint8_t>(random());
    struct Case {
        std::int64_t left, top;
        int size, output;
    };
    // Beside squares inside the picture and across its borders, some only touch it: left 37 and
    // top 23 start just past the last column and row, and the square of 9 at (-9, -9) ends just
    // before the first pixel. The square of 1 at (36, 22) is the last pixel alone.
    const Case cases[] = {{0, 0, 23, 16},   {5, 3, 12, 30},   {-10, -4, 40, 16}, {30, 20, 20, 7},
                          {-60, 0, 50, 8},  {37, 0, 9, 8},    {0, 23, 9, 8},     {-9, -9, 9, 8},
                          {2, -30, 100, 3}, {36, 22, 1, 256}, {-3, 5, 64, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << " size " << c.size << " to " << c.output);
        RGBAPicture square = RGBAPicture::make(c.size, c.size);
        for (int y = 0; y < c.size; ++y) {
            for (int x = 0; x < c.size; ++x) {
                const std::int64_t sx = c.left + x, sy = c.top + y;
                // Pixels of the square outside the picture keep the value make gave them.
                // ScaleSquare has to count them in the same way instead of repeating the picture's
                // border.
                if (sx < 0 || sy < 0 || sx >= 37 || sy >= 23) continue;
                std::copy_n(picture.pixels.data() + sy * picture.stride + sx * 4, 4,
                            square.pixels.data() + y * square.stride + x * 4);
            }
        }
        auto expected = bitmap::Scale(square, c.output, c.output);
        auto scaled = bitmap::ScaleSquare(picture, c.left, c.top, c.size, c.output, c.output);
        ASSERT_TRUE(expected && scaled);
        EXPECT_EQ(scaled->bounds, expected->bounds);
        EXPECT_EQ(scaled->pixels, expected->pixels);
    }
}

TEST(Scale, RefusesEmptyInputsAndSizesBelowOne) {
    RGBAPicture tooSmall = RGBAPicture::make(4, 4);
    // A 4 x 4 picture needs 64 bytes, so 60 leave the last pixel missing.
    tooSmall.pixels.resize(60);
    RGBAPicture narrowStride = RGBAPicture::make(4, 4);
    // Four pixels take 16 bytes, so with a stride of 12 the rows would overlap.
    narrowStride.stride = 12;
    struct Case {
        RGBAPicture input;
        int width, height;
    };
    // The last two entries have valid inputs but outsized results: one side of 70000, and 30000 x
    // 30000, which would take 3,600,000,000 bytes.
    const Case cases[] = {
        {RGBAPicture::make(0, 0), 9, 9},
        {RGBAPicture::make(0, 5), 9, 9},
        {RGBAPicture::make(5, 0), 9, 9},
        {fixtures::uniform(2, 2, {1, 1, 1, 1}), 0, 9},
        {fixtures::uniform(2, 2, {1, 1, 1, 1}), 9, 0},
        {fixtures::uniform(2, 2, {1, 1, 1, 1}), -3, -3},
        {tooSmall, 2, 2},
        {narrowStride, 2, 2},
        {fixtures::uniform(2, 2, {1, 1, 1, 1}), 70000, 1},
        {fixtures::uniform(2, 2, {1, 1, 1, 1}), 30000, 30000},
    };
    for (const Case& c : cases) {
        auto scaled = bitmap::Scale(c.input, c.width, c.height);
        EXPECT_FALSE(scaled) << c.input.bounds.width() << "x" << c.input.bounds.height() << "->" << c.width << "x"
                             << c.height;
    }
}

}  // namespace
