#pragma once
// Conversion of any decoded picture to 8-bit premultiplied RGBA or to grey.

#include <array>
#include <cstdint>
#include <memory>

#include "bitmap/picture.hpp"

namespace bitmap {

// An RGBA picture is returned itself; any other gets a new buffer with its minimum corner at (0, 0).
std::shared_ptr<const RGBAPicture> RGBA(const Picture& input);
std::shared_ptr<const GrayPicture> Grayscale(const Picture& input);

// The rows of one picture as 8-bit premultiplied RGBA, one at a time, the same bytes as RGBA() gives.
class RowConverter {
public:
    // `input` must be consistent and not empty, and outlive the converter.
    explicit RowConverter(const Picture& input);
    // Writes row y (0 = the top row of the bounds), width × 4 bytes.
    void convert(int y, std::uint8_t* out) const;

private:
    const Picture& input_;
    std::array<std::array<std::uint8_t, 4>, 256> palette_{};
};

}  // namespace bitmap
