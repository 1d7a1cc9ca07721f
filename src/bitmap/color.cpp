#include "bitmap/color.hpp"

#include <algorithm>
#include <cstring>

#include "bitmap/pixels.hpp"
#include "bitmap/simd.hpp"

namespace bitmap {
namespace {

// A colour as 16-bit premultiplied channels.
struct Color64 {
    std::uint32_t r, g, b, a;
};

inline std::uint32_t big16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

// Straight 16-bit channels to premultiplied.
inline Color64 premultiply(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return {r * a / 0xffff, g * a / 0xffff, b * a / 0xffff, a};
}

// One JFIF channel in 16 bits: the fixed-point value clamped to [0, 0xffffff], then its upper 16 bits.
inline std::uint32_t ycbcrChannel(std::int32_t v) {
    if ((static_cast<std::uint32_t>(v) & 0xff000000u) == 0) return static_cast<std::uint32_t>(v) >> 8;
    return v < 0 ? 0 : 0xffff;
}

inline Color64 ycbcr(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    const std::int32_t yy = std::int32_t{y} * 0x10101;
    const std::int32_t cb1 = std::int32_t{cb} - 128;
    const std::int32_t cr1 = std::int32_t{cr} - 128;
    return {ycbcrChannel(yy + 91881 * cr1), ycbcrChannel(yy - 22554 * cb1 - 46802 * cr1),
            ycbcrChannel(yy + 116130 * cb1), 0xffff};
}

// The palette as premultiplied colours, 256 entries, those past the end opaque black.
std::array<Color64, 256> paletteColors(const std::vector<std::array<std::uint8_t, 4>>& palette) {
    std::array<Color64, 256> colors;
    colors.fill({0, 0, 0, 0xffff});
    for (size_t i = 0; i < palette.size() && i < colors.size(); ++i) {
        const auto& e = palette[i];
        colors[i] = premultiply(e[0] * 257u, e[1] * 257u, e[2] * 257u, e[3] * 257u);
    }
    return colors;
}

// Calls sink(x, colour) for every pixel of one row of samples of a model kept in `pixels` (any but RGBA and
// Gray). `palette`: paletteColors of a Paletted picture's palette.
template <class Sink>
void forEachPixelOfRow(ColorModel model, const std::uint8_t* p, int width, const std::array<Color64, 256>& palette,
                       Sink&& sink) {
    switch (model) {
        case ColorModel::NRGBA:
            for (int x = 0; x < width; ++x, p += 4) sink(x, premultiply(p[0] * 257u, p[1] * 257u, p[2] * 257u, p[3] * 257u));
            return;
        case ColorModel::RGBA64:
            for (int x = 0; x < width; ++x, p += 8) sink(x, Color64{big16(p), big16(p + 2), big16(p + 4), big16(p + 6)});
            return;
        case ColorModel::NRGBA64:
            for (int x = 0; x < width; ++x, p += 8) sink(x, premultiply(big16(p), big16(p + 2), big16(p + 4), big16(p + 6)));
            return;
        case ColorModel::Gray16:
            for (int x = 0; x < width; ++x, p += 2) {
                const std::uint32_t v = big16(p);
                sink(x, Color64{v, v, v, 0xffff});
            }
            return;
        case ColorModel::Paletted:
            for (int x = 0; x < width; ++x, ++p) sink(x, palette[*p]);
            return;
        case ColorModel::YCbCr:
            for (int x = 0; x < width; ++x, p += 3) sink(x, ycbcr(p[0], p[1], p[2]));
            return;
        case ColorModel::CMYK:
            for (int x = 0; x < width; ++x, p += 4) {
                const std::uint32_t k = p[3] * 257u;
                sink(x, Color64{p[0] * 257u * k / 0xffff, p[1] * 257u * k / 0xffff, p[2] * 257u * k / 0xffff, 0xffff});
            }
            return;
        case ColorModel::RGBA:
        case ColorModel::Gray: return;
    }
}

inline std::uint8_t grayLevel(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return static_cast<std::uint8_t>((19595 * r + 38470 * g + 7471 * b + (1u << 15)) >> 24);
}

// One row of YCbCr as RGBA: each channel's fixed-point value clamped to [0, 0xffffff], then shifted by 16 (the
// upper byte of ycbcr()'s 16-bit channel); without branches, so the loop vectorises.
void ycbcrRow(const std::uint8_t* p, std::uint8_t* q, int from, int width) {
    p += static_cast<size_t>(from) * 3;
    q += static_cast<size_t>(from) * 4;
    for (int x = from; x < width; ++x, p += 3, q += 4) {
        const std::int32_t yy = std::int32_t{p[0]} * 0x10101;
        const std::int32_t cb1 = std::int32_t{p[1]} - 128;
        const std::int32_t cr1 = std::int32_t{p[2]} - 128;
        q[0] = static_cast<std::uint8_t>(std::clamp(yy + 91881 * cr1, 0, 0xffffff) >> 16);
        q[1] = static_cast<std::uint8_t>(std::clamp(yy - 22554 * cb1 - 46802 * cr1, 0, 0xffffff) >> 16);
        q[2] = static_cast<std::uint8_t>(std::clamp(yy + 116130 * cb1, 0, 0xffffff) >> 16);
        q[3] = 0xff;
    }
}

#ifdef MARROWLUME_X86
// Every 32-bit lane the 16-bit pair (low, high).
__attribute__((target("avx2"))) inline __m256i pairs(int low, int high) {
    return _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(high) << 16) | (static_cast<unsigned>(low) & 0xffff)));
}

// A channel from its parts: (fraction >> 16) + whole, clamped to [0, 255].
__attribute__((target("avx2"))) inline __m256i channelOf(__m256i fraction, __m256i whole) {
    const __m256i sum = _mm256_add_epi32(_mm256_srai_epi32(fraction, 16), whole);
    return _mm256_min_epi32(_mm256_max_epi32(sum, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// Eight pixels of a YCbCr row (24 bytes) as ycbcrRow's red, green and blue, in 32-bit lanes. With c = Cb - 128
// and d = Cr - 128, each fixed-point value splits into 65536 × (a sum of samples) plus products that fit 16 bits:
//   red   = 65793 Y + 91881 d                 = 65536 (Y + d)  + 257 Y + 26345 d
//   green = 65793 Y - 22554 c - 46802 d       = 65536 (Y - d)  + 257 Y - 22554 c + 18734 d
//   blue  = 65793 Y + 116130 c                = 65536 (Y + 2c) + 257 Y - 14942 c
// so that multiply-adds of sample pairs give them, and the arithmetic shift by 16 then the clamp to [0, 255] give
// clamp(value, 0, 0xffffff) >> 16.
__attribute__((target("avx2"))) inline void ycbcrEight(const std::uint8_t* p, __m256i& r, __m256i& g, __m256i& b) {
    // Pixels 0..3 in the low half, 4..7 in the high one (bytes 12..23, read without passing byte 23).
    const __m256i samples = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 4), 1);
    // 16-bit pairs per pixel: (Y, Cr), (Y, Cb), (Cb, Cr), the chroma less 128.
    const __m256i yd = _mm256_sub_epi16(
        _mm256_shuffle_epi8(samples, _mm256_setr_epi8(0, -1, 2, -1, 3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1, 0, -1, 2,
                                                      -1, 3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1)),
        _mm256_set1_epi32(128 << 16));
    const __m256i yc = _mm256_sub_epi16(
        _mm256_shuffle_epi8(samples, _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 0, -1, 1,
                                                      -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1)),
        _mm256_set1_epi32(128 << 16));
    const __m256i cd = _mm256_sub_epi16(
        _mm256_shuffle_epi8(samples, _mm256_setr_epi8(1, -1, 2, -1, 4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1, 1, -1, 2,
                                                      -1, 4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1)),
        _mm256_set1_epi16(128));
    const __m256i y257 = _mm256_madd_epi16(yc, pairs(257, 0));
    r = channelOf(_mm256_madd_epi16(yd, pairs(257, 26345)), _mm256_madd_epi16(yd, pairs(1, 1)));
    g = channelOf(_mm256_add_epi32(y257, _mm256_madd_epi16(cd, pairs(-22554, 18734))), _mm256_madd_epi16(yd, pairs(1, -1)));
    b = channelOf(_mm256_madd_epi16(yc, pairs(257, -14942)), _mm256_madd_epi16(yc, pairs(1, 2)));
}

// ycbcrRow eight pixels at a time.
__attribute__((target("avx2"))) void ycbcrRowAVX2(const std::uint8_t* p, std::uint8_t* q, int width) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    for (; x + 8 <= width; x += 8, p += 24, q += 32) {
        __m256i r, g, b;
        ycbcrEight(p, r, g, b);
        const __m256i rgba =
            _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)), _mm256_or_si256(_mm256_slli_epi32(b, 16), alpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), rgba);
    }
    ycbcrRow(p - static_cast<size_t>(x) * 3, q - static_cast<size_t>(x) * 4, x, width);
}

// Sixteen 32-bit lanes as 16-bit samples, in order (packing works within 128-bit halves).
__attribute__((target("avx2"))) inline void storeSixteen(std::int16_t* to, __m256i first, __m256i second) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xd8));
}

// ycbcrRowToPlanes sixteen pixels at a time; returns how many pixels it converted.
__attribute__((target("avx2"))) int ycbcrPlanesAVX2(const std::uint8_t* p, int width, std::int16_t* red,
                                                    std::int16_t* green, std::int16_t* blue) {
    int x = 0;
    for (; x + 16 <= width; x += 16, p += 48) {
        __m256i r0, g0, b0, r1, g1, b1;
        ycbcrEight(p, r0, g0, b0);
        ycbcrEight(p + 24, r1, g1, b1);
        storeSixteen(red + x, r0, r1);
        storeSixteen(green + x, g0, g1);
        storeSixteen(blue + x, b0, b1);
    }
    return x;
}
#endif

void convertYCbCrRow(const std::uint8_t* p, std::uint8_t* q, int width) {
#ifdef MARROWLUME_X86
    if (detail::processorHasAVX2()) return ycbcrRowAVX2(p, q, width);
#endif
    ycbcrRow(p, q, 0, width);
}

}  // namespace

void ycbcrRowToPlanes(const std::uint8_t* p, int width, std::int16_t* red, std::int16_t* green, std::int16_t* blue) {
    int x = 0;
#ifdef MARROWLUME_X86
    if (detail::processorHasAVX2()) x = ycbcrPlanesAVX2(p, width, red, green, blue);
#endif
    p += static_cast<size_t>(x) * 3;
    for (; x < width; ++x, p += 3) {
        std::uint8_t q[4];
        ycbcrRow(p, q, 0, 1);
        red[x] = q[0];
        green[x] = q[1];
        blue[x] = q[2];
    }
}

RowConverter::RowConverter(ColorModel model, const std::vector<std::array<std::uint8_t, 4>>& palette) : model_(model) {
    if (model != ColorModel::Paletted) return;
    const std::array<Color64, 256> colors = paletteColors(palette);
    for (size_t i = 0; i < colors.size(); ++i) {
        const Color64& c = colors[i];
        palette_[i] = {static_cast<std::uint8_t>(c.r >> 8), static_cast<std::uint8_t>(c.g >> 8),
                       static_cast<std::uint8_t>(c.b >> 8), static_cast<std::uint8_t>(c.a >> 8)};
    }
}

const std::uint8_t* rowSamples(const Picture& input, int y) {
    switch (input.model) {
        case ColorModel::RGBA:
            return input.rgba->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(input.rgba->stride);
        case ColorModel::Gray:
            return input.gray->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(input.gray->stride);
        default: return input.pixels->data() + static_cast<size_t>(y) * static_cast<size_t>(input.stride);
    }
}

void RowConverter::convert(const std::uint8_t* p, int width, std::uint8_t* q) const {
    switch (model_) {
        case ColorModel::RGBA: std::memcpy(q, p, static_cast<size_t>(width) * 4); return;
        case ColorModel::Gray:
            for (int x = 0; x < width; ++x, q += 4) {
                q[0] = q[1] = q[2] = p[x];
                q[3] = 0xff;
            }
            return;
        case ColorModel::YCbCr: convertYCbCrRow(p, q, width); return;
        case ColorModel::NRGBA:
            // The upper byte of c·257 · a·257 / 0xffff, which is c·a·257 / 65280 (0xffff = 255 · 257).
            for (int x = 0; x < width * 4; x += 4) {
                const std::uint32_t a = p[x + 3];
                for (int k = 0; k < 3; ++k) q[x + k] = static_cast<std::uint8_t>(p[x + k] * a * 257u / 65280u);
                q[x + 3] = static_cast<std::uint8_t>(a);
            }
            return;
        case ColorModel::Paletted:
            for (int x = 0; x < width; ++x, ++p, q += 4) std::memcpy(q, palette_[*p].data(), 4);
            return;
        default:
            // The upper byte of each 16-bit premultiplied channel.
            forEachPixelOfRow(model_, p, width, {}, [q](int x, const Color64& c) {
                std::uint8_t* out = q + static_cast<size_t>(x) * 4;
                out[0] = static_cast<std::uint8_t>(c.r >> 8);
                out[1] = static_cast<std::uint8_t>(c.g >> 8);
                out[2] = static_cast<std::uint8_t>(c.b >> 8);
                out[3] = static_cast<std::uint8_t>(c.a >> 8);
            });
            return;
    }
}

std::shared_ptr<const RGBAPicture> RGBA(const Picture& input) {
    if (input.model == ColorModel::RGBA && input.rgba) return input.rgba;
    if (!input.consistent() || input.bounds.empty()) return std::make_shared<RGBAPicture>(RGBAPicture::make(0, 0));
    auto output = std::make_shared<RGBAPicture>(RGBAPicture::make(input.width(), input.height()));
    const RowConverter converter(input.model, input.palette);
    for (int y = 0; y < input.height(); ++y) {
        converter.convert(rowSamples(input, y), input.width(),
                          output->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(output->stride));
    }
    return output;
}

std::shared_ptr<const GrayPicture> Grayscale(const Picture& input) {
    if (input.model == ColorModel::Gray && input.gray) return input.gray;
    if (!input.consistent() || input.bounds.empty()) return std::make_shared<GrayPicture>(GrayPicture::make(0, 0));
    auto output = std::make_shared<GrayPicture>(GrayPicture::make(input.width(), input.height()));
    std::uint8_t* out = output->pixels.data();
    const size_t outStride = static_cast<size_t>(output->stride);
    if (input.model == ColorModel::RGBA) {
        const RGBAPicture& rgba = *input.rgba;
        for (int y = 0; y < input.height(); ++y) {
            const std::uint8_t* p = rgba.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(rgba.stride);
            std::uint8_t* q = out + static_cast<size_t>(y) * outStride;
            for (int x = 0; x < input.width(); ++x, p += 4) q[x] = grayLevel(p[0] * 257u, p[1] * 257u, p[2] * 257u);
        }
        return output;
    }
    const std::array<Color64, 256> palette =
        input.model == ColorModel::Paletted ? paletteColors(input.palette) : std::array<Color64, 256>{};
    for (int y = 0; y < input.height(); ++y) {
        std::uint8_t* q = out + static_cast<size_t>(y) * outStride;
        forEachPixelOfRow(input.model, rowSamples(input, y), input.width(), palette,
                          [q](int x, const Color64& c) { q[x] = grayLevel(c.r, c.g, c.b); });
    }
    return output;
}

}  // namespace bitmap
