/*
 * Builds test pictures and encoded image files by hand, and reads back parts of encoded JPEG data.
 * The RGBA helpers draw from a colour function and fetch single pixels. makePNG and makeGIF write
 * their containers byte by byte from a layout, so tests can pick bit depths, palettes,
 * transparency and interlacing directly. jpegLayout collects the frame markers and quantization
 * tables of a JPEG, and qualityTable computes tables in the same zigzag order for comparison.
 */
#include "fixtures.hpp"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace fixtures {

// Calls the colour function once per pixel, row by row from the top left. The write position
// assumes that the new picture's rows are packed at 4 bytes per pixel.
bitmap::RGBAPicture rgba(int width, int height, const std::function<Pixel(int x, int y)>& colour) {
    auto picture = bitmap::RGBAPicture::make(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Pixel p = colour(x, y);
            std::copy(p.begin(), p.end(), picture.pixels.begin() + (static_cast<size_t>(y) * width + x) * 4);
        }
    }
    return picture;
}

bitmap::RGBAPicture uniform(int width, int height, Pixel colour) {
    return rgba(width, height, [&](int, int) { return colour; });
}

// Coordinates count from the start of the buffer, not from the picture's bounds. Reading past the
// buffer throws, but an x beyond the width can land in the next row unnoticed.
Pixel pixelAt(const bitmap::RGBAPicture& picture, int x, int y) {
    const size_t offset = static_cast<size_t>(y) * picture.stride + static_cast<size_t>(x) * 4;
    return {picture.pixels.at(offset), picture.pixels.at(offset + 1), picture.pixels.at(offset + 2),
            picture.pixels.at(offset + 3)};
}

namespace {

// Most significant byte first, the order PNG uses for its lengths, sizes and checksums.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// Low byte first, as GIF stores its 16-bit numbers; negative or larger values lose their upper
// bits.
void put16le(std::string& out, int v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

// Samples per pixel for each PNG colour type. A palette picture (type 3) has one, the index.
int channels(int colorType) {
    switch (colorType) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        case 6: return 4;
    }
    throw std::invalid_argument("colour type");
}

}  // namespace

std::string pngChunk(const std::string& type, const std::string& data) {
    std::string chunk;
    put32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk += type;
    chunk += data;
    uLong crc = crc32(0, nullptr, 0);
    // The checksum covers the type and the data but not the length, so it starts 4 bytes in.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
    put32(chunk, static_cast<std::uint32_t>(crc));
    return chunk;
}

std::string makePNG(const PngLayout& pngLayout) {
    std::string header;
    put32(header, static_cast<std::uint32_t>(pngLayout.width));
    put32(header, static_cast<std::uint32_t>(pngLayout.height));
    header.push_back(static_cast<char>(pngLayout.bitDepth));
    header.push_back(static_cast<char>(pngLayout.colorType));
    // Compression method, filter method and interlacing, all 0: deflate, the standard filters and
    // no interlacing.
    header.append(3, '\0');

    // Rows start on a byte boundary, so the bits are rounded up: 5 pixels of 2 bits make 10 bits
    // and take 2 bytes.
    const size_t rowBytes = (static_cast<size_t>(pngLayout.width) * channels(pngLayout.colorType) * pngLayout.bitDepth + 7) / 8;
    std::string raw;
    for (int y = 0; y < pngLayout.height; ++y) {
        // Each PNG row begins with its filter type; 0 means the samples follow unchanged.
        raw.push_back('\0');
        raw += pngLayout.scanlines.substr(y * rowBytes, rowBytes);
    }
    // compressBound gives the largest possible size. compress2 then overwrites it with the real
    // one, and the string is cut to that below.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    compressed.resize(size);

    std::string png = "\x89PNG\r\n\x1a\n";
    png += pngChunk("IHDR", header);
    // PNG requires the palette before the transparency, and both before the image data.
    if (!pngLayout.palette.empty()) png += pngChunk("PLTE", pngLayout.palette);
    if (!pngLayout.transparency.empty()) png += pngChunk("tRNS", pngLayout.transparency);
    png += pngChunk("IDAT", compressed);
    png += pngChunk("IEND", "");
    return png;
}

namespace {

// LZW with 8-bit roots and 9-bit codes only: a clear code before every 250 literals keeps the table from
// growing past 9 bits.
std::string lzw(const std::vector<std::uint8_t>& indices) {
    constexpr int clear = 256;
    constexpr int end = 257;
    std::string bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    // Packs codes from the lowest bit up, as GIF expects. At most 7 bits are left over from the
    // previous code, so the buffer never holds more than 16.
    auto emit = [&](int code) {
        buffer |= static_cast<std::uint32_t>(code) << bits;
        bits += 9;
        while (bits >= 8) {
            bytes.push_back(static_cast<char>(buffer & 0xff));
            buffer >>= 8;
            bits -= 8;
        }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        // After a clear, each literal but the first adds a table entry, starting at 258. 250
        // literals therefore reach at most code 506, below the 512 where codes would widen to 10
        // bits.
        if (i % 250 == 0) emit(clear);
        emit(indices[i]);
    }
    emit(end);
    if (bits > 0) bytes.push_back(static_cast<char>(buffer & 0xff));

    std::string blocks;
    blocks.push_back(8);  // minimum code size
    // GIF data travels in blocks of at most 255 bytes, each led by its length; 600 bytes become
    // 255, 255 and 90. The zero length appended afterwards ends the list.
    for (size_t i = 0; i < bytes.size(); i += 255) {
        const std::string part = bytes.substr(i, 255);
        blocks.push_back(static_cast<char>(part.size()));
        blocks += part;
    }
    blocks.push_back('\0');
    return blocks;
}

}  // namespace

std::string makeGIF(int screenWidth, int screenHeight, const std::vector<GifColor>& palette,
                    const std::vector<GifFrame>& frames) {
    // A GIF colour table holds a power of two entries, at least 2 and at most 256. Five colours
    // give 3 bits and 8 entries, the last three filled with black.
    int sizeBits = 1;
    while ((1u << sizeBits) < palette.size()) ++sizeBits;
    std::string gif = "GIF89a";
    put16le(gif, screenWidth);
    put16le(gif, screenHeight);
    // Marks a global colour table and stores its size as bits minus one in the lowest three bits.
    gif.push_back(static_cast<char>(0x80 | 0x70 | (sizeBits - 1)));
    gif.push_back('\0');
    gif.push_back('\0');
    for (size_t i = 0; i < (1u << sizeBits); ++i) {
        const GifColor c = i < palette.size() ? palette[i] : GifColor{0, 0, 0};
        gif.append(reinterpret_cast<const char*>(c.data()), 3);
    }
    for (const GifFrame& frame : frames) {
        if (frame.transparent >= 0) {
            // The explicit length is needed because the literal contains zero bytes, which would
            // otherwise end the string early.
            gif += std::string("\x21\xf9\x04\x01\x00\x00", 6);
            gif.push_back(static_cast<char>(frame.transparent));
            gif.push_back('\0');
        }
        gif.push_back(0x2c);
        put16le(gif, frame.left);
        put16le(gif, frame.top);
        put16le(gif, frame.width);
        put16le(gif, frame.height);
        gif.push_back(frame.interlaced ? 0x40 : 0x00);
        std::vector<std::uint8_t> ordered;
        if (frame.interlaced) {
            // Interlaced rows are stored in four passes: a height of 10 gives rows 0, 8, 4, 2, 6,
            // 1, 3, 5, 7, 9. The frame's indices are given top to bottom and must cover width ×
            // height.
            constexpr int starts[] = {0, 4, 2, 1};
            constexpr int steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = starts[pass]; y < frame.height; y += steps[pass]) {
                    ordered.insert(ordered.end(), frame.indices.begin() + y * frame.width,
                                   frame.indices.begin() + (y + 1) * frame.width);
                }
            }
        } else {
            ordered = frame.indices;
        }
        gif += lzw(ordered);
    }
    gif.push_back(0x3b);
    return gif;
}

std::string be16(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>((v >> 8) & 0xff));
        out.push_back(static_cast<char>(v & 0xff));
    }
    return out;
}

JpegLayout jpegLayout(const std::string& jpeg) {
    JpegLayout result;
    const auto byte = [&](size_t i) { return static_cast<std::uint8_t>(jpeg[i]); };
    // Skips the two-byte start marker, which has no length field.
    size_t i = 2;
    while (i + 4 <= jpeg.size() && byte(i) == 0xff) {
        const int marker = byte(i + 1);
        // The stored length includes its own two bytes but not the marker, hence the extra 2. The
        // end is held to the file size, so a cut-off segment cannot lead to reads past it.
        const size_t end = std::min(jpeg.size(), i + 2 + (size_t{byte(i + 2)} << 8 | byte(i + 3)));
        // 0xc4, 0xc8 and 0xcc lie in the range of frame markers but do not start a frame.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            result.frameMarkers.push_back(marker);
            result.frameOffset = i;
        }
        // One segment may hold several tables, each a byte for precision and number followed by 64
        // values. A table whose precision is not 8-bit is recorded as empty.
        for (size_t p = i + 4; marker == 0xdb && p + 65 <= end; p += 65) {
            std::vector<int> table;
            for (int k = 0; k < 64 && byte(p) >> 4 == 0; ++k) table.push_back(byte(p + 1 + k));
            result.tables.push_back(table);
        }
        // Compressed data follows the scan header without a length, so segments can't be followed
        // beyond it.
        if (marker == 0xda) break;
        i = end;
    }
    return result;
}

// The example tables of the JPEG standard scaled by 40%, as libjpeg does for quality 80.
std::vector<int> qualityTable(bool chroma) {
    static const int luminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                      14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                      18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                      49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static const int chrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                        24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::vector<int> table;
    for (int k = 0; k < 64; ++k) {
        const int v = (chroma ? chrominance : luminance)[zigzag[k]];
        // Adding 50 before dividing rounds to nearest: 16 gives 690 / 100 = 6 and 99 gives 4010 /
        // 100 = 40.
        table.push_back(std::clamp((v * 40 + 50) / 100, 1, 255));
    }
    return table;
}

}  // namespace fixtures
