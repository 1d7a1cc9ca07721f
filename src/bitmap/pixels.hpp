#pragma once
// Internal helpers shared by the conversions, the scaler and the codecs.

#include <cstddef>
#include <cstdint>

#include "bitmap/picture.hpp"

namespace bitmap {

// True when a buffer of `size` bytes holds every row of `bounds` at `stride` bytes per row (an empty rectangle
// needs nothing).
inline bool holdsRows(size_t size, const Rectangle& bounds, int stride, int bytesPerPixel) {
    if (bounds.empty()) return true;
    const std::int64_t rowBytes = std::int64_t{bounds.width()} * bytesPerPixel;
    if (stride < rowBytes) return false;
    const std::int64_t needed = std::int64_t{bounds.height() - 1} * stride + rowBytes;
    return needed <= static_cast<std::int64_t>(size);
}

// True when a picture of this size may be allocated.
inline bool allowedSize(std::int64_t width, std::int64_t height) {
    return width >= 0 && height >= 0 && width <= MaxDimension && height <= MaxDimension && width * height <= MaxPixels;
}

}  // namespace bitmap
