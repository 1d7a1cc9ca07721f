/*
 * Builds a fixed 256-colour table by formula and maps RGBA pictures onto a palette of the caller's
 * choice. The dithering works in 16-bit channel units and visits pixels left to right, top to
 * bottom, because each choice depends on errors left by earlier pixels. Two error rows carry that
 * state and swap roles after each picture row.
 */
#include "bitmap/palette.hpp"

#include <algorithm>
#include <limits>

namespace bitmap {
namespace {

// Entry i of the map: r, g, b in 0..3 and the intensity v in 0..3 give index 64r + 16v + ((4g + b + v - r) mod 16).
// The colour scales (r, g, b) so that its largest component becomes 17 × (4 × largest + v); the four cube points
// without a largest component (r = g = b = 0) are greys 17 × v.
std::array<PaletteColor, 256> makePlan9() {
    std::array<PaletteColor, 256> colors{};
    for (int r = 0; r < 4; ++r) {
        for (int v = 0; v < 4; ++v) {
            for (int g = 0; g < 4; ++g) {
                for (int b = 0; b < 4; ++b) {
                    // For fixed r and v, 4g + b runs through 0..15 and the offset only rotates it,
                    // so every index is filled exactly once. The mask also wraps negative sums: r
                    // = 3 with the rest 0 gives -3 & 15 = 13, index 205.
                    const int index = 64 * r + 16 * v + ((4 * g + b + v - r) & 15);
                    const int largest = std::max({r, g, b});
                    if (largest == 0) {
                        const auto grey = static_cast<std::uint8_t>(17 * v);
                        colors[static_cast<size_t>(index)] = {grey, grey, grey};
                    } else {
                        // At most 17 * 15 = 255, so it fits a byte. For (r, g, b) = (1, 2, 3) and
                        // v = 0 it is 204, giving (68, 136, 204) at index 74.
                        const int num = 17 * (4 * largest + v);
                        colors[static_cast<size_t>(index)] = {static_cast<std::uint8_t>(r * num / largest),
                                                              static_cast<std::uint8_t>(g * num / largest),
                                                              static_cast<std::uint8_t>(b * num / largest)};
                    }
                }
            }
        }
    }
    return colors;
}

inline std::int32_t clamp16(std::int32_t v) { return std::clamp<std::int32_t>(v, 0, 0xffff); }

}  // namespace

const std::array<PaletteColor, 256>& plan9Palette() {
    // Built once, on the first call; the reference stays valid afterwards.
    static const std::array<PaletteColor, 256> colors = makePlan9();
    return colors;
}

std::vector<std::uint8_t> ditherFloydSteinberg(const RGBAPicture& picture, std::span<const PaletteColor> palette) {
    const int width = picture.bounds.width();
    const int height = picture.bounds.height();
    if (width <= 0 || height <= 0 || palette.empty()) return {};
    std::vector<std::uint8_t> indices(static_cast<size_t>(width) * static_cast<size_t>(height));

    // Errors in 16-bit units, ×16; two rows with a spare element at each end.
    using Error = std::array<std::int32_t, 3>;
    // Pixel x uses element x + 1, so errors pushed past either edge land in the spare elements,
    // which are never read.
    std::vector<Error> current(static_cast<size_t>(width) + 2, Error{});
    std::vector<Error> next(static_cast<size_t>(width) + 2, Error{});
    // Entries beyond 256 are ignored, since an index must fit one byte.
    std::vector<std::array<std::int32_t, 3>> entries(std::min<size_t>(palette.size(), 256));
    for (size_t i = 0; i < entries.size(); ++i) {
        for (int c = 0; c < 3; ++c) entries[i][static_cast<size_t>(c)] = palette[i][static_cast<size_t>(c)] * 257;
    }

    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.stride);
        std::uint8_t* out = indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x, p += 4) {
            const size_t e = static_cast<size_t>(x) + 1;
            std::array<std::int32_t, 3> wanted;
            // Dividing only here keeps the fractions of the summed shares. Clamping keeps the
            // error passed on bounded, so the ×16 sums fit 32 bits.
            for (size_t c = 0; c < 3; ++c) wanted[c] = clamp16(p[c] * 257 + current[e][c] / 16);

            size_t best = 0;
            std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
            for (size_t i = 0; i < entries.size(); ++i) {
                std::int64_t distance = 0;
                for (size_t c = 0; c < 3; ++c) {
                    // 64 bits are needed: 65535 squared already exceeds 32-bit signed range.
                    const std::int64_t d = wanted[c] - entries[i][c];
                    distance += d * d;
                }
                // The strict comparison lets the first of equally near entries win, so stopping at
                // distance 0 cannot change the choice.
                if (distance < bestDistance) {
                    best = i;
                    bestDistance = distance;
                    if (distance == 0) break;
                }
            }
            out[x] = static_cast<std::uint8_t>(best);

            for (size_t c = 0; c < 3; ++c) {
                const std::int32_t error = wanted[c] - entries[best][c];
                // The weights add up to 16, so no error is lost: 1600 arrives as 300, 500, 100 and
                // 700.
                next[e - 1][c] += error * 3;
                next[e][c] += error * 5;
                next[e + 1][c] += error * 1;
                current[e + 1][c] += error * 7;
            }
        }
        // The errors gathered for the row below become current; the used row must be cleared or
        // its errors would leak into a later row.
        std::swap(current, next);
        std::fill(next.begin(), next.end(), Error{});
    }
    return indices;
}

}  // namespace bitmap
