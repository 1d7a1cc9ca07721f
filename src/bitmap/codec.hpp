#pragma once
// Picture decoders and encoders for PNG, JPEG and GIF; the format is recognised from the content.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "bitmap/picture.hpp"

namespace bitmap {

// The first frame of a GIF; `format` of the result names the format ("png", "jpeg", "gif").
base::Result<Picture> Decode(std::string_view bytes);

// "png" (default settings), "jpeg" (baseline, quality 80), "gif" (one frame on the Plan 9 palette,
// Floyd-Steinberg dithering).
base::Result<std::string> Encode(const RGBAPicture& picture, std::string_view format);

}  // namespace bitmap
