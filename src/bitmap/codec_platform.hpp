#pragma once
// What the codec file provides: decoders of one recognised format and encoders of prepared rows.

#include <cstdint>
#include <memory>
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

// Whether a picture of width × height pixels, `bytesPerPixel` bytes each once decoded, may be decoded: refused
// past limits::picturePixels or limits::pictureBytes, with its size in the message. A picture larger than
// limits::smallPicturePixels then waits for a turn among limits::picturesDecodedAtOnce; the turn is held as long
// as the returned object (the decoder moves it into the Picture it makes). Every decoder calls this once its
// header gives the size, before it decodes or allocates anything of the pixels.
base::Result<std::shared_ptr<const void>> admit(std::int64_t width, std::int64_t height, int bytesPerPixel);
// admit()'s refusal alone, for a decoder that learns the size before it knows the bytes a pixel takes.
base::Status checkSize(std::int64_t width, std::int64_t height, int bytesPerPixel);

// Each admits the picture (above) before allocating its pixels. The result's `format` is left for the caller.
base::Result<Picture> decodePNG(std::string_view bytes);
base::Result<Picture> decodeJPEG(std::string_view bytes);
base::Result<Picture> decodeGIF(std::string_view bytes);
// A still WebP, lossy or lossless; animations are refused.
base::Result<Picture> decodeWEBP(std::string_view bytes);

// A JPEG decoded a row at a time, with decodeJPEG's checks and failures: for reading a picture once without
// holding it.
class JPEGRows {
public:
    // Fails as decodeJPEG does when the header is refused.
    static base::Result<std::unique_ptr<JPEGRows>> open(std::string_view bytes);
    virtual ~JPEGRows() = default;
    ColorModel model() const { return model_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Decodes the next row into `samples`: width × bytesPerPixel(model) bytes.
    virtual base::Status next(std::uint8_t* samples) = 0;
    // After the last row: the rest of the data.
    virtual base::Status finish() = 0;

protected:
    ColorModel model_ = ColorModel::YCbCr;
    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<const void> turn_;  // as admit() gives it, held while the rows are read
};

// `samples`: rows without gaps, 8-bit RGB (channels 3) or straight-alpha RGBA (channels 4).
base::Result<std::string> encodePNG(int width, int height, int channels, std::span<const std::uint8_t> samples);
// `samples`: 8-bit RGB rows without gaps. Baseline.
base::Result<std::string> encodeJPEG(int width, int height, std::span<const std::uint8_t> samples, int quality);
// One frame of palette indices, rows without gaps; the palette is the global colour table.
base::Result<std::string> encodeGIF(int width, int height, std::span<const std::uint8_t> indices,
                                    std::span<const PaletteColor> palette);

}  // namespace bitmap::platform
