#pragma once
// Pictures: 8-bit RGBA and grey pixel buffers, and decoded pictures in their source's own colour model.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bitmap {

// The largest pictures that the decoders and the scaler accept: each side, and the pixel count.
inline constexpr int MaxDimension = 65535;
inline constexpr std::int64_t MaxPixels = std::int64_t{1} << 28;

// Minimum corner inclusive, maximum corner exclusive.
struct Rectangle {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const Rectangle&) const = default;
};

// 4 bytes per pixel: red, green, blue, alpha, colour premultiplied by alpha; rows top to bottom.
struct RGBAPicture {
    Rectangle bounds;
    int stride = 0;  // bytes from one row to the next
    std::vector<std::uint8_t> pixels;

    static RGBAPicture make(int width, int height) {
        RGBAPicture picture;
        picture.bounds = {0, 0, width, height};
        picture.stride = 4 * width;
        picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
        return picture;
    }
};

// One grey byte per pixel.
struct GrayPicture {
    Rectangle bounds;
    int stride = 0;
    std::vector<std::uint8_t> pixels;

    static GrayPicture make(int width, int height) {
        GrayPicture picture;
        picture.bounds = {0, 0, width, height};
        picture.stride = width;
        picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        return picture;
    }
};

// The colour models that the decoders produce. Samples of 16 bits are stored big-endian.
enum class ColorModel {
    RGBA,      // 8-bit, premultiplied: the pixels are the RGBAPicture `rgba`
    NRGBA,     // 8-bit, straight alpha, 4 bytes per pixel
    RGBA64,    // 16-bit, premultiplied, 8 bytes per pixel
    NRGBA64,   // 16-bit, straight alpha, 8 bytes per pixel
    Gray,      // 8-bit grey: the pixels are the GrayPicture `gray`
    Gray16,    // 16-bit grey, 2 bytes per pixel
    Paletted,  // one index byte per pixel into `palette`
    YCbCr,     // JFIF Y, Cb, Cr, 3 bytes per pixel, opaque
    CMYK,      // inverted (Adobe) C, M, Y, K, 4 bytes per pixel, opaque
};

// Bytes per pixel of the models kept in `Picture::pixels`.
int bytesPerPixel(ColorModel model);

// A decoded picture: bounds, colour model and the pixels in that model.
//
// RGBA and Gray pictures keep their pixels in `rgba` / `gray` (bounds and stride are those of that buffer).
// Every other model keeps them in `pixels`: `stride` bytes per row, the first byte at the minimum corner.
struct Picture {
    std::string format;  // "png", "jpeg", "gif", or empty for pictures made in memory
    ColorModel model = ColorModel::RGBA;
    Rectangle bounds;
    std::shared_ptr<const RGBAPicture> rgba;
    std::shared_ptr<const GrayPicture> gray;
    int stride = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    // Paletted only: straight-alpha RGBA entries; a transparent GIF entry is (0, 0, 0, 0). Indices past the end
    // read opaque black.
    std::vector<std::array<std::uint8_t, 4>> palette;
    // A decoded picture's turn among the pictures held at once (limits::picturesDecodedAtOnce), given back when
    // the last copy of the picture goes; empty for small pictures and pictures made in memory.
    std::shared_ptr<const void> turn;

    int width() const { return bounds.width(); }
    int height() const { return bounds.height(); }

    // False for a picture whose buffer does not hold its bounds; such a picture converts to an empty one.
    bool consistent() const;

    static Picture fromRGBA(std::shared_ptr<const RGBAPicture> picture);
    static Picture fromGray(std::shared_ptr<const GrayPicture> picture);
};

}  // namespace bitmap
