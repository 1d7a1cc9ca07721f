/*
 * Edits 8-bit premultiplied RGBA buffers in place, stepping between rows by each picture's stride.
 * The blur runs a sliding window sum along one channel of one row or column at a time, with a
 * single scratch vector reused throughout. Darkening and drawing over work pixel by pixel,
 * rounding to nearest.
 */
#include "bitmap/compose.hpp"

#include <algorithm>
#include <vector>

namespace bitmap {
namespace {

// One box blur of `count` values `step` bytes apart, in place; `line` is scratch room for them.
void boxBlur(std::uint8_t* first, int count, int step, int radius, std::vector<std::uint8_t>& line) {
    // The source values are copied first, because the window still needs values that the output
    // has already overwritten. `count` must be at least 1 for the clamp in `at`.
    line.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) line[static_cast<size_t>(i)] = first[static_cast<std::ptrdiff_t>(i) * step];
    const int window = 2 * radius + 1;
    const auto at = [&](int i) -> std::uint32_t { return line[static_cast<size_t>(std::clamp(i, 0, count - 1))]; };
    std::uint32_t sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += at(i);
    for (int i = 0; i < count; ++i) {
        // With radius 1, the values 0, 0, 255 end in a window of 0 + 255 + 255 = 510, and (510 +
        // 1) / 3 stores 170.
        first[static_cast<std::ptrdiff_t>(i) * step] = static_cast<std::uint8_t>((sum + window / 2) / window);
        sum += at(i + radius + 1);
        sum -= at(i - radius);
    }
}

}  // namespace

void Blur(RGBAPicture& picture, int radius) {
    const int width = picture.bounds.width();
    const int height = picture.bounds.height();
    if (radius < 1 || width < 1 || height < 1) return;
    std::vector<std::uint8_t> line;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.stride);
            for (int c = 0; c < 4; ++c) boxBlur(row + c, width, 4, radius, line);
        }
    }
    for (int pass = 0; pass < 3; ++pass) {
        for (int x = 0; x < width; ++x) {
            // All four channels get the same weights and rounding, so no colour rises above its
            // alpha.
            for (int c = 0; c < 4; ++c) {
                boxBlur(picture.pixels.data() + static_cast<size_t>(x) * 4 + c, height, picture.stride, radius, line);
            }
        }
    }
}

void Darken(RGBAPicture& picture, int numerator) {
    for (int y = 0; y < picture.bounds.height(); ++y) {
        std::uint8_t* p = picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.stride);
        for (int x = 0; x < picture.bounds.width(); ++x, p += 4) {
            // A numerator from 0 to 256 keeps the result within a byte; 255 at 128 gives 32768 >>
            // 8 = 128.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * numerator + 128) >> 8);
        }
    }
}

void DrawOver(RGBAPicture& background, const RGBAPicture& foreground) {
    const int width = std::min(background.bounds.width(), foreground.bounds.width());
    const int height = std::min(background.bounds.height(), foreground.bounds.height());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* b = background.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(background.stride);
        const std::uint8_t* f =
            foreground.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(foreground.stride);
        for (int x = 0; x < width; ++x, b += 4, f += 4) {
            const std::uint32_t uncovered = 255u - f[3];
            for (int c = 0; c < 4; ++c) {
                // For f = 100, alpha 128 and b = 200: 100 + (200 × 127 + 127) / 255 = 200.
                const std::uint32_t value = f[c] + (b[c] * uncovered + 127) / 255;
                // The limit matters only where a foreground colour exceeds its alpha.
                b[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
            }
        }
    }
}

}  // namespace bitmap
