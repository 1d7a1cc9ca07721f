#pragma once
// The fixed Plan 9 colour map and Floyd-Steinberg error diffusion onto a palette.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bitmap/picture.hpp"

namespace bitmap {

using PaletteColor = std::array<std::uint8_t, 3>;  // red, green, blue; opaque

// The 256 colours of the Plan 9 map: a 4 × 4 × 4 colour cube, each colour in 4 intensities.
const std::array<PaletteColor, 256>& plan9Palette();

// One palette index per pixel, row after row without gaps. The colour (premultiplied) plus the error carried
// from its neighbours picks the nearest entry; the remaining error goes 7/16 right, 3/16 down-left, 5/16 down
// and 1/16 down-right. Transparent pixels count as black.
std::vector<std::uint8_t> ditherFloydSteinberg(const RGBAPicture& picture, std::span<const PaletteColor> palette);

}  // namespace bitmap
