#pragma once
// Conversion of any decoded picture to 8-bit premultiplied RGBA or to grey.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/picture.hpp"

namespace bitmap {

// An RGBA picture is returned itself; any other gets a new buffer with its minimum corner at (0, 0).
std::shared_ptr<const RGBAPicture> RGBA(const Picture& input);
std::shared_ptr<const GrayPicture> Grayscale(const Picture& input);

// Rows of samples of one colour model as 8-bit premultiplied RGBA, the same bytes as RGBA() gives.
class RowConverter {
public:
    // `palette`: a Paletted picture's, as in Picture.
    explicit RowConverter(ColorModel model, const std::vector<std::array<std::uint8_t, 4>>& palette = {});
    // Writes width × 4 bytes from width pixels of samples (for RGBA and Gray, of their buffers' rows).
    void convert(const std::uint8_t* samples, int width, std::uint8_t* out) const;

private:
    ColorModel model_;
    std::array<std::array<std::uint8_t, 4>, 256> palette_{};
};

// A row of JFIF YCbCr samples (3 bytes a pixel) as separate rows of red, green and blue, 16 bits a sample: the
// values RowConverter gives, for the scaler.
void ycbcrRowToPlanes(const std::uint8_t* samples, int width, std::int16_t* red, std::int16_t* green, std::int16_t* blue);

// The first sample of row y (0 = the top row of the bounds) of a consistent picture.
const std::uint8_t* rowSamples(const Picture& input, int y);

}  // namespace bitmap
