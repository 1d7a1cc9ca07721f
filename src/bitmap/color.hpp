#pragma once
// Conversion of any decoded picture to 8-bit premultiplied RGBA or to grey.

#include <memory>

#include "bitmap/picture.hpp"

namespace bitmap {

// An RGBA picture is returned itself; any other gets a new buffer with its minimum corner at (0, 0).
std::shared_ptr<const RGBAPicture> RGBA(const Picture& input);
std::shared_ptr<const GrayPicture> Grayscale(const Picture& input);

}  // namespace bitmap
