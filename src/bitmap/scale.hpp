#pragma once
// Lanczos resampling (window 3) with integer weights, in two transposing passes.

#include "base/error.hpp"
#include "bitmap/picture.hpp"

namespace bitmap {

// Refuses an empty input and output sizes below 1 before reading any pixel.
base::Result<RGBAPicture> Scale(const RGBAPicture& input, int outputWidth, int outputHeight);

}  // namespace bitmap
