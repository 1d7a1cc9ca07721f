/*
 * Gives the sample size of each colour model, checks that a picture's buffer matches its bounds,
 * and wraps finished RGBA or grey buffers as pictures.
 */
#include "bitmap/picture.hpp"

#include "bitmap/pixels.hpp"

namespace bitmap {

int bytesPerPixel(ColorModel model) {
    switch (model) {
        case ColorModel::Gray:
        case ColorModel::Paletted: return 1;
        case ColorModel::Gray16: return 2;
        case ColorModel::YCbCr: return 3;
        case ColorModel::RGBA:
        case ColorModel::NRGBA:
        case ColorModel::CMYK: return 4;
        case ColorModel::RGBA64:
        case ColorModel::NRGBA64: return 8;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

// A null buffer gives false. RGBA and Gray store their bounds twice, and both copies must agree;
// the stride checked is the buffer's own.
bool Picture::consistent() const {
    switch (model) {
        case ColorModel::RGBA:
            return rgba && rgba->bounds == bounds && holdsRows(rgba->pixels.size(), bounds, rgba->stride, 4);
        case ColorModel::Gray:
            return gray && gray->bounds == bounds && holdsRows(gray->pixels.size(), bounds, gray->stride, 1);
        default: return pixels && holdsRows(pixels->size(), bounds, stride, bytesPerPixel(model));
    }
}

Picture Picture::fromRGBA(std::shared_ptr<const RGBAPicture> picture) {
    Picture result;
    result.model = ColorModel::RGBA;
    // Bounds are copied before the move empties `picture`. A null one leaves them empty, and
    // consistent() then returns false.
    if (picture) result.bounds = picture->bounds;
    result.rgba = std::move(picture);
    return result;
}

Picture Picture::fromGray(std::shared_ptr<const GrayPicture> picture) {
    Picture result;
    result.model = ColorModel::Gray;
    if (picture) result.bounds = picture->bounds;
    result.gray = std::move(picture);
    return result;
}

}  // namespace bitmap
