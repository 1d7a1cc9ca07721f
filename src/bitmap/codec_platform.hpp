#pragma once
// What the codec file provides: decoders of one recognised format and encoders of prepared rows.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "bitmap/palette.hpp"
#include "bitmap/picture.hpp"

namespace bitmap::platform {

// The decoded picture of `model` over width × height samples, rows without gaps.
Picture samplePicture(ColorModel model, int width, int height, std::vector<std::uint8_t>&& samples);

// Each refuses pictures beyond MaxDimension / MaxPixels before allocating their pixels. The result's `format`
// is left for the caller.
base::Result<Picture> decodePNG(std::string_view bytes);
base::Result<Picture> decodeJPEG(std::string_view bytes);
base::Result<Picture> decodeGIF(std::string_view bytes);

// `samples`: rows without gaps, 8-bit RGB (channels 3) or straight-alpha RGBA (channels 4).
base::Result<std::string> encodePNG(int width, int height, int channels, std::span<const std::uint8_t> samples);
// `samples`: 8-bit RGB rows without gaps. Baseline.
base::Result<std::string> encodeJPEG(int width, int height, std::span<const std::uint8_t> samples, int quality);
// One frame of palette indices, rows without gaps; the palette is the global colour table.
base::Result<std::string> encodeGIF(int width, int height, std::span<const std::uint8_t> indices,
                                    std::span<const PaletteColor> palette);

}  // namespace bitmap::platform
