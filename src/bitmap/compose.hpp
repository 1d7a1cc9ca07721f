#pragma once
// Blurring, darkening and drawing one picture over another, in integer arithmetic: every build gives the same bytes.

#include "bitmap/picture.hpp"

namespace bitmap {

// Three box blurs of `radius` along the rows, then along the columns (close to a Gaussian); the edges extended.
void Blur(RGBAPicture& picture, int radius);

// Colour channels times numerator / 256 (alpha kept, so the colour stays premultiplied).
void Darken(RGBAPicture& picture, int numerator);

// Premultiplied "over": `foreground` drawn onto `background` of the same bounds.
void DrawOver(RGBAPicture& background, const RGBAPicture& foreground);

}  // namespace bitmap
