#pragma once
// Lanczos resampling (window 3) with integer weights, in two transposing passes.

#include <cstdint>
#include <functional>

#include "base/error.hpp"
#include "bitmap/picture.hpp"

namespace bitmap {

// Refuses an empty input and output sizes below 1 before reading any pixel.
base::Result<RGBAPicture> Scale(const RGBAPicture& input, int outputWidth, int outputHeight);

// Scale of a width × height picture given a row at a time: `rowAt(y)` returns row y's width × 4 premultiplied
// bytes, valid until the next call. Byte for byte Scale of the whole picture, without holding it.
base::Result<RGBAPicture> ScaleRows(int width, int height, const std::function<const std::uint8_t*(int)>& rowAt,
                                    int outputWidth, int outputHeight);

// ScaleRows of an opaque picture whose rows come as JFIF YCbCr samples (3 bytes a pixel): byte for byte ScaleRows
// of the rows RowConverter makes of them.
base::Result<RGBAPicture> ScaleYCbCrRows(int width, int height, const std::function<const std::uint8_t*(int)>& rowAt,
                                         int outputWidth, int outputHeight);

// Scale of the size x size square at (left, top) of `input`, transparent black where the square leaves the
// picture, byte for byte, without making the square: it holds one of its rows at a time.
base::Result<RGBAPicture> ScaleSquare(const RGBAPicture& input, std::int64_t left, std::int64_t top, int size,
                                      int outputWidth, int outputHeight);
// The same of a decoded picture in any colour model, byte for byte as of RGBA(input), converting only the part of
// each row the square covers: the picture is never held as RGBA.
base::Result<RGBAPicture> ScaleSquare(const Picture& input, std::int64_t left, std::int64_t top, int size,
                                      int outputWidth, int outputHeight);

}  // namespace bitmap
