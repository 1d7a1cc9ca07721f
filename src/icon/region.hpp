#pragma once
// A square within a picture.

#include <cstdint>

namespace icon {

struct Region {
    std::int64_t Left = 0;
    std::int64_t Top = 0;
    std::int64_t Size = 0;
    // The filled form: the square lies in the picture's canvas, the square of its longer side with the picture
    // centred in it, and whatever of it the picture does not cover shows a blurred, enlarged copy of the picture.
    // Left and Top are then the canvas's. Otherwise the square is in the picture's own pixels, transparent black
    // where it leaves the picture.
    bool Filled = false;

    bool IsEmpty() const { return Size == 0; }
    bool operator==(const Region&) const = default;
};

// The canvas of a width x height picture in the filled form: its edge, and where the picture lies in it.
struct Canvas {
    std::int64_t size = 0;
    std::int64_t pictureLeft = 0;
    std::int64_t pictureTop = 0;
};
inline Canvas canvasOf(std::int64_t width, std::int64_t height) {
    const std::int64_t size = width > height ? width : height;
    return {size, (size - width) / 2, (size - height) / 2};
}

}  // namespace icon
