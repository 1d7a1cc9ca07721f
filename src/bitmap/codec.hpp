#pragma once
// Picture decoders for PNG, JPEG, GIF and WebP, the format recognised from the content; encoders for the first
// three.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "bitmap/picture.hpp"

namespace bitmap {

// The first frame of a GIF; `format` of the result names the format ("png", "jpeg", "gif", "webp").
base::Result<Picture> Decode(std::string_view bytes);

// "png" (default settings), "jpeg" (baseline, quality 80), "gif" (one frame on the Plan 9 palette,
// Floyd-Steinberg dithering).
base::Result<std::string> Encode(const RGBAPicture& picture, std::string_view format);

}  // namespace bitmap
