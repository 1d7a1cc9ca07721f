#pragma once
// Pictures and picture files made by hand for the bitmap tests.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/picture.hpp"

namespace fixtures {

using Pixel = std::array<std::uint8_t, 4>;

// A picture at (0, 0) whose pixel (x, y) is colour(x, y), premultiplied.
bitmap::RGBAPicture rgba(int width, int height, const std::function<Pixel(int x, int y)>& colour);
bitmap::RGBAPicture uniform(int width, int height, Pixel colour);
Pixel pixelAt(const bitmap::RGBAPicture& picture, int x, int y);

// A PNG file: IHDR, optional PLTE and tRNS, one IDAT of the raw scanlines (filter bytes are added), IEND.
struct PngLayout {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colorType = 2;         // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    std::string scanlines;     // rows without filter bytes
    std::string palette;       // PLTE payload
    std::string transparency;  // tRNS payload
};
std::string makePNG(const PngLayout& pngLayout);
std::string pngChunk(const std::string& type, const std::string& data);

// A GIF file with a global colour table and any number of frames.
struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;  // row by row, top to bottom
    int transparent = -1;               // a graphic control extension with this index, when >= 0
    bool interlaced = false;
};
using GifColor = std::array<std::uint8_t, 3>;
std::string makeGIF(int screenWidth, int screenHeight, const std::vector<GifColor>& palette,
                    const std::vector<GifFrame>& frames);

// The markers of a JPEG file up to its first scan.
struct JpegLayout {
    std::vector<int> frameMarkers;         // SOFn
    std::vector<std::vector<int>> tables;  // DQT tables in file order, zigzag order; empty for 16-bit ones
    size_t frameOffset = 0;                // of the SOF marker
};
JpegLayout jpegLayout(const std::string& jpeg);

// The quantisation tables of baseline JPEG at quality 80 (libjpeg's scaling of the example tables), zigzag order.
std::vector<int> qualityTable(bool chroma);

// Big-endian samples.
std::string be16(std::initializer_list<int> values);

}  // namespace fixtures
