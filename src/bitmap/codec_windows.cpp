// Codecs on the Windows Imaging Component (WIC).
//
// WIC decodes and encodes the pixels. The headers are walked here first: they choose the colour model the way the
// file describes it, bound the picture's size before anything is allocated, and hold each file to the same
// completeness rules whichever codec reads it. The frame's native pixel format is then converted exactly into
// that model.

// windows.h comes first.
#include <windows.h>

#include <objbase.h>
#include <ocidl.h>
#include <wincodec.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/windows.hpp"
#include "bitmap/codec_platform.hpp"
#include "bitmap/pixels.hpp"

namespace bitmap::platform {
namespace {

using Palette = std::vector<std::array<std::uint8_t, 4>>;

// ---------------------------------------------------------------------------------------------------- COM

// Owns one reference to a COM object.
template <class T>
class Com {
public:
    Com() = default;
    // Copying is deleted because two owners of one pointer would each call Release for a single
    // reference.
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() { reset(); }

    T* operator->() const { return object_; }
    T* get() const { return object_; }
    // Gives the address of the pointer for an out parameter. The old object is released first,
    // since the callee overwrites the pointer without releasing what it held. The reference that
    // the callee hands over is taken as it is, with no AddRef.
    T** put() {
        reset();
        return &object_;
    }
    void reset() {
        if (object_) object_->Release();
        object_ = nullptr;
    }

private:
    T* object_ = nullptr;
};

std::string hresultText(HRESULT hr) { return base::windows::systemErrorText(static_cast<std::uint32_t>(hr)); }

// Returns an unexpected value, so one `return failure(...)` fits functions with different result
// types. The text reads like "png: couldn't decode the image (...)", with the system's wording of
// the HRESULT in the brackets.
std::unexpected<base::Error> failure(std::string_view format, std::string_view action, HRESULT hr) {
    return base::fail("{}: couldn't {} ({})", format, action, hresultText(hr));
}

// COM for the calling thread while the object lives, and the imaging factory. A thread already in a
// single-threaded apartment keeps it.
class Imaging {
public:
    // A constructor can't return an error, so the HRESULT is kept: `start` reports a failure and
    // the destructor uses it to decide whether a CoUninitialize is owed.
    Imaging() : started_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    Imaging(const Imaging&) = delete;
    Imaging& operator=(const Imaging&) = delete;
    // The factory must go before COM does. Members are destroyed after this body has run, so
    // without the explicit reset the factory would be released after CoUninitialize. S_OK and
    // S_FALSE both count as success and both need the balancing call; RPC_E_CHANGED_MODE is a
    // failure code and must not be balanced.
    ~Imaging() {
        factory_.reset();
        if (SUCCEEDED(started_)) ::CoUninitialize();
    }

    // Must succeed before `factory` is used. RPC_E_CHANGED_MODE is let through: it says that the
    // thread already has COM in another apartment model, which is enough to create the factory.
    base::Status start(std::string_view format) {
        if (FAILED(started_) && started_ != RPC_E_CHANGED_MODE) return failure(format, "start COM", started_);
        const HRESULT hr =
            ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory_.put()));
        if (FAILED(hr)) return failure(format, "create the imaging factory", hr);
        return base::ok();
    }

    // The pointer is borrowed: it is null until `start` succeeds and ends with this object.
    IWICImagingFactory* factory() const { return factory_.get(); }

private:
    HRESULT started_;
    Com<IWICImagingFactory> factory_;
};

// ---------------------------------------------------------------------------------------------------- pixel formats

enum class Layout { Indexed, Gray, Gray16, BGR, RGB, BGRX, BGRA, RGBA, RGB48, RGBA64, CMYK };

// One row of the table that ties a WIC format to the way its bytes are read. For Indexed and Gray
// a pixel is one sample, so `bits` is also the sample width that `packedSample` needs.
struct PixelFormat {
    const GUID* guid;
    Layout layout;
    int bits;  // per pixel
};

// The native formats of the PNG, JPEG and GIF decoders.
const PixelFormat pixelFormats[] = {
    {&GUID_WICPixelFormat1bppIndexed, Layout::Indexed, 1}, {&GUID_WICPixelFormat2bppIndexed, Layout::Indexed, 2},
    {&GUID_WICPixelFormat4bppIndexed, Layout::Indexed, 4}, {&GUID_WICPixelFormat8bppIndexed, Layout::Indexed, 8},
    {&GUID_WICPixelFormatBlackWhite, Layout::Gray, 1},     {&GUID_WICPixelFormat2bppGray, Layout::Gray, 2},
    {&GUID_WICPixelFormat4bppGray, Layout::Gray, 4},       {&GUID_WICPixelFormat8bppGray, Layout::Gray, 8},
    {&GUID_WICPixelFormat16bppGray, Layout::Gray16, 16},   {&GUID_WICPixelFormat24bppBGR, Layout::BGR, 24},
    {&GUID_WICPixelFormat24bppRGB, Layout::RGB, 24},       {&GUID_WICPixelFormat32bppBGR, Layout::BGRX, 32},
    {&GUID_WICPixelFormat32bppBGRA, Layout::BGRA, 32},     {&GUID_WICPixelFormat32bppRGBA, Layout::RGBA, 32},
    {&GUID_WICPixelFormat48bppRGB, Layout::RGB48, 48},     {&GUID_WICPixelFormat64bppRGBA, Layout::RGBA64, 64},
    {&GUID_WICPixelFormat32bppCMYK, Layout::CMYK, 32},
};

// The result points into the static table, so it can be kept. Null means that the format isn't
// listed, which the decoder and the encoder both turn into an error.
const PixelFormat* findPixelFormat(const GUID& guid) {
    for (const PixelFormat& format : pixelFormats) {
        if (IsEqualGUID(*format.guid, guid)) return &format;
    }
    return nullptr;
}

// Indexed counts as having alpha because its palette entries carry it. `decodeFrame` uses this to
// leave out the transparent key, and `encodeColors` to refuse a layout that would lose alpha.
bool hasAlpha(Layout layout) {
    return layout == Layout::Indexed || layout == Layout::BGRA || layout == Layout::RGBA || layout == Layout::RGBA64;
}

// Straight 16-bit colour.
struct Color16 {
    // The common form between `expandRow` and `storeRow`. Passing 8-bit samples through it loses
    // nothing: `wide` turns 0xab into 0xabab, and the high byte that `storeRow` takes is 0xab
    // again.
    std::uint16_t r, g, b, a;
};

// For GIF fields and for WIC's 16-bit samples: the bytes 34 12 read as 0x1234.
inline std::uint16_t little16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// For PNG and JPEG fields: the bytes 12 34 read as 0x1234.
inline std::uint16_t big16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
// Multiplying by 257 repeats the byte in both halves, so 0 stays 0 and 255 becomes exactly 65535.
inline std::uint16_t wide(std::uint8_t v) { return static_cast<std::uint16_t>(v * 257); }

// The 16-bit colour models keep their samples high byte first, whereas WIC delivers them low byte
// first, so the order changes between `expandRow` and `storeRow`.
inline void putBig16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v & 0xff);
}

// Sample x of a row packed most significant bits first.
inline unsigned packedSample(const std::uint8_t* row, int x, int bits) {
    if (bits == 8) return row[x];
    // Works for 1, 2 and 4 bits, which divide 8, so a sample lies within one byte. With 2 bits and
    // x = 5 the sample starts at bit 10: byte 1, bit 2 within it, shift 8 - 2 - 2 = 4, mask 3.
    const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
    const unsigned shift = 8 - static_cast<unsigned>(bits) - static_cast<unsigned>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

// One row of any colour or grey format (or indices through `palette`) as straight 16-bit colour. Indices past the
// palette read opaque black.
void expandRow(const PixelFormat& format, const std::uint8_t* row, int width, const std::vector<Color16>& palette,
               Color16* out) {
    for (int x = 0; x < width; ++x) {
        Color16& c = out[x];
        switch (format.layout) {
            case Layout::Indexed: {
                const unsigned index = packedSample(row, x, format.bits);
                // The bound is checked for each pixel because a palette may have fewer entries
                // than the index width can address, for example 5 entries with 4-bit indices.
                c = index < palette.size() ? palette[index] : Color16{0, 0, 0, 0xffff};
                break;
            }
            case Layout::Gray: {
                // The division is exact for each depth in the table: 65535 for 1 bit, 21845 for 2,
                // 4369 for 4 and 257 for 8. A 4-bit sample of 10 becomes 43690, or 0xaaaa.
                // `pngKey` scales its levels the same way, and the key comparison depends on that.
                const unsigned scale = 0xffff / ((1u << format.bits) - 1);
                const auto v = static_cast<std::uint16_t>(packedSample(row, x, format.bits) * scale);
                c = {v, v, v, 0xffff};
                break;
            }
            case Layout::Gray16: {
                const std::uint16_t v = little16(row + 2 * x);
                c = {v, v, v, 0xffff};
                break;
            }
            case Layout::BGR: {
                const std::uint8_t* p = row + 3 * x;
                c = {wide(p[2]), wide(p[1]), wide(p[0]), 0xffff};
                break;
            }
            case Layout::RGB: {
                const std::uint8_t* p = row + 3 * x;
                c = {wide(p[0]), wide(p[1]), wide(p[2]), 0xffff};
                break;
            }
            // The two share the byte order; the fourth byte of BGRX is padding and must not be
            // read as alpha.
            case Layout::BGRX:
            case Layout::BGRA: {
                const std::uint8_t* p = row + 4 * x;
                c = {wide(p[2]), wide(p[1]), wide(p[0]),
                     format.layout == Layout::BGRA ? wide(p[3]) : std::uint16_t{0xffff}};
                break;
            }
            case Layout::RGBA: {
                const std::uint8_t* p = row + 4 * x;
                c = {wide(p[0]), wide(p[1]), wide(p[2]), wide(p[3])};
                break;
            }
            case Layout::RGB48: {
                const std::uint8_t* p = row + 6 * x;
                c = {little16(p), little16(p + 2), little16(p + 4), 0xffff};
                break;
            }
            case Layout::RGBA64: {
                const std::uint8_t* p = row + 8 * x;
                c = {little16(p), little16(p + 2), little16(p + 4), little16(p + 6)};
                break;
            }
            // Present to complete the switch. `decodeFrame` accepts the CMYK layout for the CMYK
            // model alone and copies those rows without calling this function.
            case Layout::CMYK: c = {0, 0, 0, 0xffff}; break;
        }
    }
}

// JFIF RGB to YCbCr, 16.16 fixed point, rounded and clamped.
inline std::uint8_t clampedChannel(std::int32_t v) {
    // The right shift of a negative value rounds down, so negative sums stay negative and clamp to
    // 0.
    v >>= 16;
    return static_cast<std::uint8_t>(std::clamp<std::int32_t>(v, 0, 255));
}

inline void toYCbCr(std::int32_t r, std::int32_t g, std::int32_t b, std::uint8_t* out) {
    // `half` is one half in 16.16, added so that the shift rounds to nearest; `offset` is the 128
    // on which chroma is centred.
    constexpr std::int32_t half = 1 << 15;
    constexpr std::int32_t offset = 128 << 16;
    // The luma weights add up to 65536, so white gives exactly 255. The weights of each chroma row
    // add up to 0, so any grey gives exactly 128. The clamp is needed at the top: pure blue gives
    // 32768 * 255 + offset + half, which is 256 after the shift and is stored as 255.
    out[0] = clampedChannel(19595 * r + 38470 * g + 7471 * b + half);
    out[1] = clampedChannel(-11056 * r - 21712 * g + 32768 * b + offset + half);
    out[2] = clampedChannel(32768 * r - 27440 * g - 5328 * b + offset + half);
}

// Writes straight 16-bit colour in a model's bytes. The models without alpha come from opaque sources.
void storeRow(ColorModel model, const Color16* in, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        const Color16& c = in[x];
        switch (model) {
            case ColorModel::RGBA:
            case ColorModel::NRGBA: {
                std::uint8_t* q = out + 4 * x;
                q[0] = static_cast<std::uint8_t>(c.r >> 8);
                q[1] = static_cast<std::uint8_t>(c.g >> 8);
                q[2] = static_cast<std::uint8_t>(c.b >> 8);
                // RGBA is the opaque model here, so its alpha byte is a constant and `c.a` is
                // dropped; only NRGBA carries the alpha of the source.
                q[3] = model == ColorModel::RGBA ? 0xff : static_cast<std::uint8_t>(c.a >> 8);
                break;
            }
            case ColorModel::RGBA64:
            case ColorModel::NRGBA64: {
                std::uint8_t* q = out + 8 * x;
                putBig16(q, c.r);
                putBig16(q + 2, c.g);
                putBig16(q + 4, c.b);
                putBig16(q + 6, model == ColorModel::RGBA64 ? 0xffff : c.a);
                break;
            }
            // The red channel stands for the grey level, since `expandRow` sets all three channels
            // alike for grey layouts.
            case ColorModel::Gray: out[x] = static_cast<std::uint8_t>(c.r >> 8); break;
            case ColorModel::Gray16: putBig16(out + 2 * x, c.r); break;
            // The 16-bit channels go back to 8 bits before the conversion, whose constants are
            // made for the range 0 to 255.
            case ColorModel::YCbCr: toYCbCr(c.r >> 8, c.g >> 8, c.b >> 8, out + 3 * x); break;
            // `decodeFrame` writes these two models straight from the WIC row, so they have
            // nothing to store here.
            case ColorModel::Paletted:
            case ColorModel::CMYK: break;
        }
    }
}

// ---------------------------------------------------------------------------------------------------- decoding

// What the header walk decided about a picture.
struct Request {
    // The input of `decodeFrame`, filled in by the header walk of each format. It owns nothing:
    // `format`, `container` and `bytes` must outlive the call. The width and height are what the
    // buffers are sized by, so they must already have passed the size limits.
    std::string_view format;  // "png", "jpeg", "gif"
    const GUID* container;
    std::string_view bytes;  // what WIC reads
    int width = 0;
    int height = 0;
    ColorModel model = ColorModel::RGBA;
    // A colour that reads transparent (a PNG tRNS key), for sources without alpha of their own.
    std::optional<Color16> transparentKey;
};

// Decodes the first frame with WIC into the request's model: one index per pixel for Paletted, else the model's
// bytes. Rows follow each other without gaps.
base::Result<std::vector<std::uint8_t>> decodeFrame(const Request& request) {
    const std::string_view format = request.format;
    // The stream takes its length as a DWORD, and a larger size would be cut by the cast below.
    if (request.bytes.size() > MAXDWORD) return base::fail("{}: file too large", format);
    // Declared before the stream, decoder and frame on purpose: locals are destroyed in reverse
    // order, so those interfaces are released while COM is still running.
    Imaging imaging;
    if (auto started = imaging.start(format); !started) return std::unexpected(started.error());
    IWICImagingFactory* factory = imaging.factory();

    Com<IWICStream> stream;
    HRESULT hr = factory->CreateStream(stream.put());
    if (FAILED(hr)) return failure(format, "create a stream", hr);
    // WIC only reads the memory.
    hr = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(request.bytes.data())),
                                      static_cast<DWORD>(request.bytes.size()));
    if (FAILED(hr)) return failure(format, "create a stream", hr);
    Com<IWICBitmapDecoder> decoder;
    hr = factory->CreateDecoder(*request.container, nullptr, decoder.put());
    if (FAILED(hr)) return failure(format, "create the decoder", hr);
    hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
    if (FAILED(hr)) return failure(format, "decode the image", hr);
    Com<IWICBitmapFrameDecode> frame;
    // Frame 0 is the whole picture for PNG and JPEG. For GIF, `decodeGIF` passes data that ends
    // after the first frame.
    hr = decoder->GetFrame(0, frame.put());
    if (FAILED(hr)) return failure(format, "decode the image", hr);

    UINT width = 0;
    UINT height = 0;
    hr = frame->GetSize(&width, &height);
    if (FAILED(hr)) return failure(format, "read the image size", hr);
    // The rectangles and buffers below are computed from the header's size, not from WIC's. If the
    // two differed, rows would be missing or asked for outside the frame.
    if (width != static_cast<UINT>(request.width) || height != static_cast<UINT>(request.height)) {
        return base::fail("{}: decoded size {}x{} differs from the header's {}x{}", format, width, height,
                          request.width, request.height);
    }
    WICPixelFormatGUID guid{};
    hr = frame->GetPixelFormat(&guid);
    if (FAILED(hr)) return failure(format, "read the pixel format", hr);
    const PixelFormat* pixelFormat = findPixelFormat(guid);
    const ColorModel model = request.model;
    // Paletted needs the raw indices and CMYK the raw inks, so each accepts its own layout alone.
    // The other models accept whatever `expandRow` can turn into colour, including indices through
    // a palette.
    const bool fits = pixelFormat != nullptr && (model == ColorModel::Paletted ? pixelFormat->layout == Layout::Indexed
                                                 : model == ColorModel::CMYK   ? pixelFormat->layout == Layout::CMYK
                                                                               : pixelFormat->layout != Layout::CMYK);
    if (!fits) return base::fail("{}: unexpected pixel format", format);

    // Indices of a picture that is not kept paletted go through WIC's palette.
    std::vector<Color16> palette;
    if (pixelFormat->layout == Layout::Indexed && model != ColorModel::Paletted) {
        Com<IWICPalette> wicPalette;
        hr = factory->CreatePalette(wicPalette.put());
        // Each step runs only if the one before it succeeded, so a single check after the last
        // step covers the chain.
        if (SUCCEEDED(hr)) hr = frame->CopyPalette(wicPalette.get());
        UINT count = 0;
        if (SUCCEEDED(hr)) hr = wicPalette->GetColorCount(&count);
        // Indices have at most 8 bits, so entries past 256 could not be addressed.
        std::vector<WICColor> colors(std::min<UINT>(count, 256));
        UINT actual = 0;
        if (SUCCEEDED(hr) && !colors.empty())
            hr = wicPalette->GetColors(static_cast<UINT>(colors.size()), colors.data(), &actual);
        if (FAILED(hr)) return failure(format, "read the palette", hr);
        for (UINT i = 0; i < actual && i < colors.size(); ++i) {
            const WICColor c = colors[i];
            // A WICColor is 0xAARRGGBB: 0x80ff4000 becomes r = 0xffff, g = 0x4040, b = 0 and a =
            // 0x8080.
            palette.push_back({wide((c >> 16) & 0xff), wide((c >> 8) & 0xff), wide(c & 0xff), wide(c >> 24)});
        }
    }

    const size_t w = static_cast<size_t>(request.width);
    const size_t h = static_cast<size_t>(request.height);
    const size_t outRowBytes = w * static_cast<size_t>(bytesPerPixel(model));
    // WIC rows are packed, so the bits are rounded up to whole bytes: 9 pixels of 4 bits take (36
    // + 7) / 8 = 5 bytes.
    const size_t inRowBytes = (w * static_cast<size_t>(pixelFormat->bits) + 7) / 8;
    // This is the large allocation that the header walks guard: each of them has checked the
    // claimed size against the limits, and against what the file can hold, before `decodeFrame` is
    // called.
    std::vector<std::uint8_t> samples(outRowBytes * h);
    std::vector<std::uint8_t> row(inRowBytes);
    std::vector<Color16> colors;
    // One row of working colours, reused for each line. The two models that bypass `expandRow`
    // leave it empty.
    if (model != ColorModel::Paletted && model != ColorModel::CMYK) colors.resize(w);
    // When WIC's layout already carries alpha, that alpha is used and the key is not compared.
    const bool keyed = request.transparentKey && !hasAlpha(pixelFormat->layout);

    for (size_t y = 0; y < h; ++y) {
        const WICRect rectangle{0, static_cast<INT>(y), request.width, 1};
        // One row is fetched at a time, so the intermediate copy stays at `inRowBytes` however
        // tall the picture is. Stride and buffer size are the same number because the buffer holds
        // a single row.
        hr = frame->CopyPixels(&rectangle, static_cast<UINT>(inRowBytes), static_cast<UINT>(inRowBytes), row.data());
        if (FAILED(hr)) return failure(format, "decode the pixels", hr);
        std::uint8_t* out = samples.data() + y * outRowBytes;
        if (model == ColorModel::Paletted) {
            for (size_t x = 0; x < w; ++x)
                out[x] = static_cast<std::uint8_t>(packedSample(row.data(), static_cast<int>(x), pixelFormat->bits));
        } else if (model == ColorModel::CMYK) {
            // WIC's CMYK is ink; the model keeps the inverted (Adobe) samples.
            for (size_t i = 0; i < outRowBytes; ++i) out[i] = static_cast<std::uint8_t>(~row[i]);
        } else {
            expandRow(*pixelFormat, row.data(), request.width, palette, colors.data());
            if (keyed) {
                const Color16 key = *request.transparentKey;
                for (Color16& c : colors) {
                    // Exact equality works because the key and the samples were scaled to 16 bits
                    // by the same factors. The colour itself is kept and only its alpha becomes 0.
                    if (c.r == key.r && c.g == key.g && c.b == key.b) c.a = 0;
                }
            }
            storeRow(model, colors.data(), request.width, out);
        }
    }
    return samples;
}

std::unexpected<base::Error> tooLarge(std::string_view format, std::uint64_t width, std::uint64_t height) {
    return base::fail("{}: image is too large ({}x{})", format, width, height);
}

// Each byte is widened to unsigned before its shift: as an int, a first byte of 0x80 or more would
// be shifted into the sign bit.
inline std::uint32_t big32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// ---------------------------------------------------------------------------------------------------- PNG

std::uint32_t crc32(const unsigned char* data, size_t size) {
    // The table is built on the first call and then shared; the initialisation of a local static
    // runs once even when several threads arrive together.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // Works on the lowest bit first, the reflected form of CRC-32, which is why the update
            // below shifts right and indexes with the low byte.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // The register starts with all bits set and is inverted at the end, as the CRC-32 of PNG
    // chunks requires.
    std::uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// `palette` and `transparency` are views into the input, not copies, so the header must not
// outlive the file's bytes. Width and height stay unsigned because they hold the raw 32-bit fields
// until `validHeader` has bounded them.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    std::string_view palette;       // PLTE payload
    std::string_view transparency;  // a valid tRNS payload, or empty
};

// The checks that libpng makes of a header; any failure is "Invalid IHDR data".
bool validHeader(const PngHeader& header, const unsigned char* payload) {
    // Only the sides are bounded here. The number of pixels is checked by `allowedSize` when
    // `readPNGHeader` meets the first IDAT.
    if (header.width == 0 || header.height == 0 || header.width > MaxDimension || header.height > MaxDimension)
        return false;
    if (payload[10] != 0 || payload[11] != 0 || payload[12] > 1) return false;  // compression, filter, interlace
    const int depth = header.bitDepth;
    switch (header.colorType) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

// Samples per pixel, counting alpha: colour type 6 at 8 bits gives 4 * 8 = 32 bits per pixel. Grey
// and indexed pictures have one sample.
int pngChannels(int colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Walks every chunk up to IEND: complete chunks, critical chunks with good checksums, a valid header. At the first
// IDAT the size must be within the limits and the file large enough for it: deflate expands data at most 1032
// times. Ancillary chunks with bad checksums are left out, and a tRNS that does not fit the colour type is ignored.
base::Result<PngHeader> readPNGHeader(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    PngHeader header;
    bool first = true;
    bool seenData = false;
    bool seenTransparency = false;
    // Starts after the 8-byte signature, which is not compared here: the caller must have
    // recognised the format. The remaining sizes below are unsigned differences, so `offset` must
    // stay within the input; each advance is checked first.
    size_t offset = 8;
    for (;;) {
        if (bytes.size() - offset < 8) return base::fail("png: unexpected EOF");
        const std::uint32_t length = big32(data + offset);
        if (length > 0x7fffffffu) return base::fail("png: PNG unsigned integer out of range");
        // Payload and checksum must both be present before either is read. Once this holds,
        // `payload` and the four bytes at `p + length` lie inside the input.
        if (bytes.size() - offset - 8 < static_cast<size_t>(length) + 4) return base::fail("png: unexpected EOF");
        const std::string_view type = bytes.substr(offset + 4, 4);
        for (char c : type) {
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return base::fail("png: invalid chunk type");
        }
        const std::string_view payload = bytes.substr(offset + 8, length);
        const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
        // Bit 0x20 is what separates lower from upper case in ASCII, and PNG marks ancillary
        // chunks with a lower-case first letter: IDAT is critical, tRNS is not.
        const bool critical = (type[0] & 0x20) == 0;
        // The checksum covers the type and the payload but not the length field, hence the start
        // at `offset + 4` and the 4 extra bytes.
        const bool intact = crc32(data + offset + 4, static_cast<size_t>(length) + 4) == big32(p + length);
        // 12 is the length field, the type and the checksum, 4 bytes each. The step is taken
        // before the chunk is handled, so each `continue` below lands on the next chunk.
        offset += 12 + static_cast<size_t>(length);
        if (!intact) {
            if (critical) return base::fail("png: {}: CRC error", type);
            continue;
        }
        // The first intact chunk has to be IHDR. Damaged ancillary chunks ahead of it have already
        // been passed over above.
        if (first) {
            if (type != "IHDR") return base::fail("png: {}: missing IHDR", type);
            if (length != 13) return base::fail("png: IHDR: invalid");
            header.width = big32(p);
            header.height = big32(p + 4);
            header.bitDepth = p[8];
            header.colorType = p[9];
            if (!validHeader(header, p)) return base::fail("png: Invalid IHDR data");
            first = false;
            continue;
        }
        // Checked once, at the first IDAT, when the palette must also be known. The later IDAT
        // chunks go through the length, type and checksum tests alone.
        if (type == "IDAT" && !seenData) {
            seenData = true;
            if (!allowedSize(header.width, header.height)) return tooLarge("png", header.width, header.height);
            const std::uint64_t pixelBits = std::uint64_t{header.width} * header.height *
                                            static_cast<std::uint64_t>(pngChannels(header.colorType) * header.bitDepth);
            // The estimate leaves out filter bytes and rounds down, so it doesn't refuse a file
            // that could be complete. A 1000x1000 RGBA picture of 8 bits has 4,000,000 bytes: a
            // file of 3875 bytes can expand to 3,999,000 at most and is refused, one of 3876
            // passes.
            if (pixelBits / 8 > std::uint64_t{1032} * bytes.size())
                return base::fail("png: image data too short for {}x{}", header.width, header.height);
            if (header.colorType == 3 && header.palette.empty()) return base::fail("png: Missing PLTE before IDAT");
        }
        if (type == "IEND") break;
        // A PLTE after the first IDAT is ignored. Of several before it, the last one counts.
        if (type == "PLTE" && !seenData) {
            if (length == 0 || length % 3 != 0 || length > 3 * 256) return base::fail("png: PLTE: invalid");
            header.palette = payload;
        }
        // Only the first intact tRNS ahead of the image data is considered, even if it doesn't
        // fit. For an indexed picture it must follow PLTE: without a palette the allowed length is
        // 0, so nothing fits.
        if (type == "tRNS" && !seenData && !seenTransparency) {
            seenTransparency = true;
            const bool fits = (header.colorType == 0 && length == 2) || (header.colorType == 2 && length == 6) ||
                              (header.colorType == 3 && length > 0 && length <= header.palette.size() / 3);
            if (fits) header.transparency = payload;
        }
    }
    if (!seenData) return base::fail("png: IEND: out of place");
    return header;
}

// The model that the colour type and tRNS call for, as the other systems' decoder chooses it.
ColorModel pngModel(const PngHeader& header) {
    // RGBA and RGBA64 stand for opaque colour, NRGBA and NRGBA64 for colour with straight alpha. A
    // tRNS key therefore moves grey and RGB pictures to the N models, as the key needs an alpha
    // channel to show in.
    const bool deep = header.bitDepth == 16;
    const bool keyed = !header.transparency.empty();
    switch (header.colorType) {
        // Stays paletted with or without tRNS: `decodePNG` puts those alphas into the palette
        // entries.
        case 3: return ColorModel::Paletted;
        case 0:
            if (keyed) return deep ? ColorModel::NRGBA64 : ColorModel::NRGBA;
            return deep ? ColorModel::Gray16 : ColorModel::Gray;
        case 2:
            if (keyed) return deep ? ColorModel::NRGBA64 : ColorModel::NRGBA;
            return deep ? ColorModel::RGBA64 : ColorModel::RGBA;
        // Colour types 4 and 6 carry alpha themselves. Grey with alpha is widened to three equal
        // channels, since the models used here have no grey with alpha.
        default: return deep ? ColorModel::NRGBA64 : ColorModel::NRGBA;
    }
}

// The tRNS key of a grey or RGB picture, in the 16-bit colour that `expandRow` gives its samples.
std::optional<Color16> pngKey(const PngHeader& header) {
    // For an indexed picture tRNS is a list of alphas, not a colour, so there is no key.
    if (header.transparency.empty() || header.colorType == 3) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(header.transparency.data());
    // A tRNS level takes two bytes at any depth, but only the low `bitDepth` bits count. At depth
    // 2 the level 2 is masked with 3 and scaled by 21845 to 0xaaaa, the value `expandRow` gives a
    // 2-bit sample of 2. At depth 16 the scale is 1.
    const unsigned mask = (1u << header.bitDepth) - 1;
    const unsigned scale = 0xffff / mask;
    auto level = [&](int i) { return static_cast<std::uint16_t>((big16(p + 2 * i) & mask) * scale); };
    if (header.colorType == 0) {
        const std::uint16_t v = level(0);
        return Color16{v, v, v, 0xffff};
    }
    return Color16{level(0), level(1), level(2), 0xffff};
}

// ---------------------------------------------------------------------------------------------------- JPEG

struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    std::array<int, 3> ids{};
    bool jfif = false;
    bool adobe = false;
    int transform = -1;
    std::uint64_t fewestBlocks = 0;  // 8 x 8 blocks of the component with the fewest
};

// C4, C8 and CC lie in the frame range but are not frame headers: C4 defines Huffman tables, CC
// arithmetic conditioning, and C8 is reserved.
bool isFrameMarker(int marker) {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Reads a frame header: size, components and the blocks that each component covers.
base::Status readFrame(std::string_view segment, JpegHeader& header) {
    const auto* s = reinterpret_cast<const unsigned char*>(segment.data());
    // The fixed part has 6 bytes: precision, height in two, width in two and the component count.
    // Each component adds 3, so the exact length for three components is 15.
    if (segment.size() < 6) return base::fail("jpeg: Bogus marker length");
    header.height = big16(s + 1);
    header.width = big16(s + 3);
    header.components = s[5];
    if (segment.size() != 6 + 3 * static_cast<size_t>(header.components))
        return base::fail("jpeg: Bogus marker length");
    if (header.width == 0 || header.height == 0 || header.components == 0)
        return base::fail("jpeg: Empty JPEG image (DNL not supported)");
    int maxH = 1;
    int maxV = 1;
    for (int c = 0; c < header.components; ++c) {
        // Horizontal factor in the high four bits, vertical in the low four: 0x21 is 2 across and
        // 1 down. A zero factor has to be refused because the sizes below are computed from these
        // values.
        const int factors = s[7 + 3 * c];
        if ((factors >> 4) < 1 || (factors >> 4) > 4 || (factors & 15) < 1 || (factors & 15) > 4)
            return base::fail("jpeg: Bogus sampling factors");
        maxH = std::max(maxH, factors >> 4);
        maxV = std::max(maxV, factors & 15);
        if (c < 3) header.ids[static_cast<size_t>(c)] = s[6 + 3 * c];
    }
    header.fewestBlocks = UINT64_MAX;
    // A second pass, because a component's size depends on the largest factors of all components.
    for (int c = 0; c < header.components; ++c) {
        const int factors = s[7 + 3 * c];
        // Component sizes round up, and so do their 8 x 8 blocks. For 100x50 with factors 2x2, 1x1
        // and 1x1, the first component covers 13 * 7 = 91 blocks and the others, at 50x25, 7 * 4 =
        // 28, so `fewestBlocks` is 28.
        const std::uint64_t width = (std::uint64_t(header.width) * (factors >> 4) + maxH - 1) / maxH;
        const std::uint64_t height = (std::uint64_t(header.height) * (factors & 15) + maxV - 1) / maxV;
        header.fewestBlocks = std::min(header.fewestBlocks, ((width + 7) / 8) * ((height + 7) / 8));
    }
    return base::ok();
}

// ---------------------------------------------------------------------------------------------------- JPEG scans

// The Huffman-coded scans of a sequential JPEG, followed bit by bit without decoding pixels, to tell whether every
// scan holds the bits for all of its blocks. A scan that runs into a marker is damaged or cut: it is refused as
// libjpeg refuses it, instead of being filled with grey. Progressive and arithmetic-coded files, and anything this
// walk does not follow exactly (bad tables, restarts out of order), are left to the decoder.
class ScanWalk {
public:
    // `Short` is the one outcome that makes `readJPEGHeader` refuse the file. `Undecided` is no
    // verdict on the data: the decoder gets to judge it.
    enum class Outcome { Complete, Short, Undecided };

    explicit ScanWalk(std::string_view bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    Outcome run() {
        // Skips the start-of-image marker. The loop then alternates between segments, which carry
        // their length, and coded scan data, whose end is found by walking it.
        size_t i = 2;
        for (;;) {
            while (i < size_ && data_[i] != 0xff) ++i;
            while (i < size_ && data_[i] == 0xff) ++i;
            if (i >= size_) return Outcome::Undecided;
            const int marker = data_[i++];
            if (marker == 0x00 || marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) continue;
            if (marker == 0xd9) return Outcome::Complete;
            if (size_ - i < 2) return Outcome::Undecided;
            // The length counts its own two bytes but not the marker, so less than 2 is invalid
            // and the payload has `length - 2` bytes.
            const size_t length = big16(data_ + i);
            if (length < 2 || size_ - i < length) return Outcome::Undecided;
            const unsigned char* segment = data_ + i + 2;
            const size_t segmentSize = length - 2;
            i += length;
            // Baseline and extended sequential frames with Huffman coding: the two kinds whose
            // blocks `block` can follow.
            if (marker == 0xc0 || marker == 0xc1) {
                if (!readFrame(segment, segmentSize)) return Outcome::Undecided;
            } else if (isFrameMarker(marker)) {
                return Outcome::Undecided;  // progressive, lossless or arithmetic-coded
            } else if (marker == 0xc4) {
                if (!readTables(segment, segmentSize)) return Outcome::Undecided;
            } else if (marker == 0xdd) {
                if (segmentSize != 2) return Outcome::Undecided;
                // Holds for the scans that follow until it is redefined; 0 turns restarts off.
                restartInterval_ = big16(segment);
            } else if (marker == 0xda) {
                if (components_.empty()) return Outcome::Undecided;
                // Coded data begins right after the scan header. `walkScan` moves `position_` to
                // the FF of the marker after the scan, and the segment loop carries on from there.
                position_ = i;
                const Outcome scan = walkScan(segment, segmentSize);
                if (scan != Outcome::Complete) return scan;
                i = position_;
            }
        }
    }

private:
    // Identifier and sampling factors from the frame header. Scans refer to components by `id`,
    // not by their position.
    struct Component {
        int id = 0;
        int h = 1;
        int v = 1;
    };

    // A Huffman table in the form that `symbol` searches: for each code length the largest code
    // and the distance from a code to its symbol. Index 0 is unused, and `maxCode[17]` is a
    // sentinel.
    struct Table {
        bool defined = false;
        std::array<std::int32_t, 18> maxCode{};  // of each length; -1 for none
        std::array<std::int32_t, 17> offset{};   // from a code of each length to its symbol's index
        std::array<std::uint8_t, 256> symbols{};
    };

    bool readFrame(const unsigned char* s, size_t size) {
        if (size < 6) return false;
        height_ = big16(s + 1);
        width_ = big16(s + 3);
        const size_t count = s[5];
        if (size != 6 + 3 * count || count == 0 || width_ == 0 || height_ == 0) return false;
        components_.clear();
        for (size_t c = 0; c < count; ++c) {
            const int h = s[7 + 3 * c] >> 4;
            const int v = s[7 + 3 * c] & 15;
            if (h < 1 || h > 4 || v < 1 || v > 4) return false;
            components_.push_back({s[6 + 3 * c], h, v});
            maxH_ = std::max(maxH_, h);
            maxV_ = std::max(maxV_, v);
        }
        return true;
    }

    // Canonical codes as libjpeg builds them; a table that it refuses is not followed.
    bool readTables(const unsigned char* s, size_t size) {
        size_t p = 0;
        while (p < size) {
            // One segment may hold several tables. Each takes one byte for kind and index, 16
            // counts of codes per length, and then its symbols.
            if (size - p < 17) return false;
            const int kind = s[p] >> 4;
            const int index = s[p] & 15;
            if (kind > 1 || index > 3) return false;
            Table& table = tables_[kind][index];
            const unsigned char* counts = s + p + 1;
            size_t total = 0;
            for (int l = 0; l < 16; ++l) total += counts[l];
            // 256 is the size of `symbols`, so this bounds the copy below on both sides: the room
            // in the table and the bytes left in the segment.
            if (total > 256 || size - p - 17 < total) return false;
            std::copy_n(s + p + 17, total, table.symbols.begin());
            if (kind == 0) {
                for (size_t k = 0; k < total; ++k) {
                    // A DC symbol is the number of extra bits that `block` skips after it, so
                    // values above 15 are refused.
                    if (table.symbols[k] > 15) return false;
                }
            }
            // Codes of one length are consecutive, and the next length continues from the doubled
            // value. With two codes of length 2 and one of length 3, length 2 has codes 0 and 1
            // and `maxCode` 1. Length 3 starts at 4 with offset 2 - 4 = -2, so code 4 finds symbol
            // 2.
            std::int32_t code = 0;
            std::int32_t k = 0;
            for (int l = 1; l <= 16; ++l) {
                const int count = counts[l - 1];
                table.offset[static_cast<size_t>(l)] = k - code;
                code += count;
                k += count;
                table.maxCode[static_cast<size_t>(l)] = count ? code - 1 : -1;
                // `code` is now one past the last code of this length. Reaching 1 << l means that
                // the all-ones code is in use or that the counts overflow the length, for example
                // two codes of length 1.
                if (count && code >= (std::int32_t{1} << l)) return false;
                code <<= 1;
            }
            // Larger than any 17-bit code, so the search in `symbol` ends there for a table that
            // was read completely.
            table.maxCode[17] = INT32_MAX;
            table.defined = true;
            p += 17 + total;
        }
        return true;
    }

    // The next bit of the scan; false once the data runs into a marker.
    bool bit(int& value) {
        if (bits_ == 0) {
            // Once a marker has been met, each further call fails until `restart` clears the flag,
            // so a block can't read past the end of its interval.
            if (marker_ || position_ >= size_) return false;
            unsigned c = data_[position_];
            // In coded data FF 00 stands for a data byte FF, and further FFs in front of the 00
            // are passed over. An FF followed by anything else starts a marker.
            if (c == 0xff) {
                size_t next = position_ + 1;
                while (next < size_ && data_[next] == 0xff) ++next;
                if (next >= size_ || data_[next] != 0) {
                    position_ = next - 1;  // at the marker's last FF
                    marker_ = true;
                    return false;
                }
                // Continues after the stuffed 00; the byte delivered is the FF.
                position_ = next + 1;
            } else {
                ++position_;
            }
            byte_ = c;
            bits_ = 8;
        }
        // Bits are taken from the most significant end of the byte.
        --bits_;
        value = static_cast<int>((byte_ >> bits_) & 1);
        return true;
    }

    // Passes the extra bits that follow a symbol. Their values don't matter here, only that they
    // are present; a count of 0 succeeds without touching the data.
    bool skip(int count) {
        for (int b = 0, value = 0; b < count; ++b) {
            if (!bit(value)) return false;
        }
        return true;
    }

    // One symbol; a code that is no table's reads as 0 after 17 bits, as libjpeg has it.
    bool symbol(const Table& table, int& out) {
        std::int32_t code = 0;
        for (int l = 1; l <= 17; ++l) {
            int value = 0;
            if (!bit(value)) return false;
            code = (code << 1) | value;
            // A length without codes has `maxCode` -1, which no code can match, so the search goes
            // on with one more bit.
            if (code <= table.maxCode[static_cast<size_t>(l)]) {
                out =
                    l > 16 ? 0 : table.symbols[static_cast<size_t>(code + table.offset[static_cast<size_t>(l)]) & 0xff];
                return true;
            }
        }
        out = 0;
        return true;
    }

    // Follows one block of 64 coefficients: a DC symbol with its extra bits, then AC symbols until
    // the block is full or ended early. False means that the data ran out inside the block.
    bool block(const Table& dc, const Table& ac) {
        int s = 0;
        if (!symbol(dc, s) || !skip(s)) return false;
        for (int k = 1; k < 64; ++k) {
            int rs = 0;
            if (!symbol(ac, rs)) return false;
            const int run = rs >> 4;
            const int size = rs & 15;
            if (size) {
                // The run counts zero coefficients before the coded one, and the loop's own
                // increment steps over that one. At k = 1 the symbol 0x32 moves k to 4, skips 2
                // bits and goes on at k = 5.
                k += run;
                if (!skip(size)) return false;
            } else {
                // With size 0, a run of 15 means 16 zeros: 15 are added here and one by the loop.
                // Any other run ends the block.
                if (run != 15) break;
                k += 15;
            }
        }
        return true;
    }

    // Moves to the next marker: its FF.
    void seekMarker() {
        // Drops what is left of the current byte, since padding bits fill up the last byte before
        // a marker.
        bits_ = 0;
        // `bit` has already stopped at the marker's FF, and searching on could miss it.
        if (marker_) return;
        // Passes FF 00, which is data, and stops at the last FF of a run of fill bytes, the same
        // place where `bit` stops.
        while (position_ + 1 < size_ &&
               !(data_[position_] == 0xff && data_[position_ + 1] != 0 && data_[position_ + 1] != 0xff))
            ++position_;
        marker_ = true;
    }

    // The marker at the end of a restart interval, taken as libjpeg's resynchronisation takes it: the expected
    // restart (or one too far off to place) is passed; a prior one or an invalid marker is skipped; the next two
    // restarts or any other marker leave the next interval without data.
    Outcome restart(int expected) {
        for (;;) {
            seekMarker();
            if (position_ + 1 >= size_) return Outcome::Undecided;
            const int marker = data_[position_ + 1];
            const int n = marker - 0xd0;
            const bool restartMarker = marker >= 0xd0 && marker <= 0xd7;
            if (marker >= 0xc0 && !restartMarker) return Outcome::Short;
            // Restart numbers count modulo 8. With 2 expected, 3 and 4 are ahead and mean that an
            // interval is missing; 1 and 0 are prior and are skipped; 2 itself and the distant 5,
            // 6 and 7 are passed.
            if (restartMarker && (n == ((expected + 1) & 7) || n == ((expected + 2) & 7))) return Outcome::Short;
            const bool prior = restartMarker && (n == ((expected - 1) & 7) || n == ((expected - 2) & 7));
            // Steps over the marker and clears the flag, so that `bit` reads again: either the
            // next interval or, after a skipped marker, the search for another one.
            position_ += 2;
            marker_ = false;
            if (restartMarker && !prior) return Outcome::Complete;
        }
    }

    Outcome walkScan(const unsigned char* s, size_t size) {
        if (size < 1) return Outcome::Undecided;
        const size_t count = s[0];
        // The header has the count, two bytes for each component and three closing bytes, hence 4
        // + 2 * count.
        if (count == 0 || count > 4 || size != 4 + 2 * count) return Outcome::Undecided;
        // The table pointers refer to `tables_`, which doesn't change while a scan is walked.
        struct Member {
            Component component;
            const Table* dc;
            const Table* ac;
        };
        std::vector<Member> members;
        int blocksPerUnit = 0;
        for (size_t c = 0; c < count; ++c) {
            const int id = s[1 + 2 * c];
            const auto found = std::find_if(components_.begin(), components_.end(),
                                            [&](const Component& component) { return component.id == id; });
            if (found == components_.end()) return Outcome::Undecided;
            // DC table number in the high four bits, AC in the low four. The masks keep the
            // references inside `tables_` until the check below has refused numbers above 3.
            const Table& dc = tables_[0][s[2 + 2 * c] >> 4 & 3];
            const Table& ac = tables_[1][s[2 + 2 * c] & 3];
            if ((s[2 + 2 * c] >> 4) > 3 || (s[2 + 2 * c] & 15) > 3 || !dc.defined || !ac.defined)
                return Outcome::Undecided;
            members.push_back({*found, &dc, &ac});
            // A scan of one component has one block per unit whatever its factors are. With
            // several components a unit holds h * v blocks of each, so factors 2x2, 1x1 and 1x1
            // make 6.
            blocksPerUnit += count == 1 ? 1 : found->h * found->v;
        }
        // JPEG allows at most 10 blocks in a unit; a scan beyond that is left to the decoder.
        if (blocksPerUnit > 10) return Outcome::Undecided;

        std::uint64_t units = 0;
        // A scan of a single component covers that component's own blocks, without padding to
        // whole units. For 100x50 with factors 2x2 that is 13 * 7 = 91 blocks.
        if (count == 1) {
            const Component& c = members[0].component;
            const std::uint64_t width = (std::uint64_t(width_) * c.h + maxH_ - 1) / maxH_;
            const std::uint64_t height = (std::uint64_t(height_) * c.v + maxV_ - 1) / maxV_;
            units = ((width + 7) / 8) * ((height + 7) / 8);
        } else {
            // With several components a unit covers 8 * maxH by 8 * maxV pixels, rounded up. The
            // same 100x50 picture has 7 * 4 = 28 units, which hold 112 blocks of the 2x2 component
            // instead of 91.
            units = ((std::uint64_t(width_) + 8 * maxH_ - 1) / (8 * maxH_)) *
                    ((std::uint64_t(height_) + 8 * maxV_ - 1) / (8 * maxV_));
        }

        // Marker and bits left over from the scan before must not reach into this one; `position_`
        // was set by `run`.
        marker_ = false;
        bits_ = 0;
        int nextRestart = 0;
        for (std::uint64_t unit = 0; unit < units; ++unit) {
            // A restart stands between intervals: none is expected before the first unit or after
            // the last.
            if (restartInterval_ && unit > 0 && unit % restartInterval_ == 0) {
                const Outcome restarted = restart(nextRestart);
                if (restarted != Outcome::Complete) return restarted;
                nextRestart = (nextRestart + 1) & 7;
            }
            for (const Member& member : members) {
                const int blocks = count == 1 ? 1 : member.component.h * member.component.v;
                for (int b = 0; b < blocks; ++b) {
                    if (!block(*member.dc, *member.ac)) return Outcome::Short;
                }
            }
        }
        // Passes the padding and any surplus data, so that `run` finds the next segment at
        // `position_`.
        seekMarker();
        return Outcome::Complete;
    }

    const unsigned char* data_;
    size_t size_;
    std::vector<Component> components_;
    int width_ = 0;
    int height_ = 0;
    int maxH_ = 1;
    int maxV_ = 1;
    unsigned restartInterval_ = 0;
    // By kind, 0 for DC and 1 for AC, and then by number. Tables stay defined from scan to scan
    // until a segment replaces them.
    Table tables_[2][4];
    // The scan being walked.
    size_t position_ = 0;
    // The byte being read and how many of its low bits are still to come.
    unsigned byte_ = 0;
    int bits_ = 0;
    // Set while `position_` stands at the FF of a marker that ended the coded data, or at the end
    // of the input.
    bool marker_ = false;
};

// Walks the markers up to the first scan and makes sure that the data ends with an end-of-image marker: a
// truncated file is an error, not a picture with missing rows. Every block of a component takes at least one bit,
// so a header that claims more blocks than the file has bits cannot be complete: it is refused before the decoder
// allocates the picture.
base::Result<JpegHeader> readJPEGHeader(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    JpegHeader header;
    bool frame = false;
    size_t i = 2;
    for (;;) {
        while (i < size && data[i] != 0xff) ++i;  // stray bytes between segments
        while (i < size && data[i] == 0xff) ++i;  // fill bytes
        if (i >= size) return base::fail("jpeg: Premature end of JPEG file");
        const int marker = data[i++];
        // These markers stand alone without a length field, so the next two bytes must not be read
        // as one.
        if (marker == 0x00 || marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) continue;
        if (marker == 0xd9) return base::fail("jpeg: JPEG datastream contains no image");
        if (size - i < 2) return base::fail("jpeg: Premature end of JPEG file");
        const size_t length = big16(data + i);
        if (length < 2) return base::fail("jpeg: Bogus marker length");
        if (size - i < length) return base::fail("jpeg: Premature end of JPEG file");
        const std::string_view segment = bytes.substr(i + 2, length - 2);
        // The comparison includes the zero byte after the name. The view is given its length
        // because a plain literal would end at that zero.
        if (marker == 0xe0 && segment.size() >= 14 && segment.substr(0, 5) == std::string_view("JFIF\0", 5)) {
            header.jfif = true;
        } else if (marker == 0xee && segment.size() >= 12 && segment.substr(0, 5) == "Adobe") {
            header.adobe = true;
            // The transform flag is the last of the 12 bytes in the Adobe segment. It is read as
            // unsigned, so it can't be mistaken for the initial -1.
            header.transform = static_cast<std::uint8_t>(segment[11]);
        } else if (isFrameMarker(marker)) {
            if (frame) return base::fail("jpeg: Invalid JPEG file structure: two SOF markers");
            if (auto read = readFrame(segment, header); !read) return std::unexpected(read.error());
            frame = true;
        } else if (marker == 0xda) {
            if (!frame) return base::fail("jpeg: Invalid JPEG file structure: SOS before SOF");
            // The frame's size is bounded here, at the first scan, before the scan is walked or
            // any pixel memory is allocated.
            if (!allowedSize(header.width, header.height)) return tooLarge("jpeg", header.width, header.height);
            if (bytes.find("\xff\xd9", i + length) == std::string_view::npos)
                return base::fail("jpeg: Premature end of JPEG file");
            // The cheap test comes first and spares the walk. A 4000x4000 grey picture has 250,000
            // blocks and so needs at least 31,250 bytes. `ScanWalk` begins again at the start of
            // the file with its own state; both Complete and Undecided let the file through.
            if (header.fewestBlocks > 8 * static_cast<std::uint64_t>(size) ||
                ScanWalk(bytes).run() == ScanWalk::Outcome::Short)
                return base::fail("jpeg: Corrupt JPEG data: premature end of data segment");
            return header;
        }
        i += length;
    }
}

// The colour space as the JPEG conventions name it: JFIF means YCbCr, an Adobe marker tells RGB from YCbCr, else
// the component identifiers do.
base::Result<ColorModel> jpegModel(const JpegHeader& header) {
    // The order decides when signs conflict: a JFIF segment wins over an Adobe one, and the
    // identifiers count only when neither is there. RGB becomes the opaque RGBA model.
    switch (header.components) {
        case 1: return ColorModel::Gray;
        case 3: {
            bool rgb = false;
            if (header.jfif) {
                rgb = false;
            } else if (header.adobe) {
                rgb = header.transform == 0;
            } else {
                rgb = header.ids == std::array<int, 3>{'R', 'G', 'B'};
            }
            return rgb ? ColorModel::RGBA : ColorModel::YCbCr;
        }
        case 4: return ColorModel::CMYK;
        // Other counts name no colour space.
        default: return base::fail("jpeg: unsupported colour space 0");
    }
}

// ---------------------------------------------------------------------------------------------------- GIF

struct GifHeader {
    Rectangle frame;
    Palette palette;  // the frame's colour table with its transparent entry
    size_t end = 0;   // just past the first frame's image data
};

// Walks the file up to the end of the first frame's image data: the screen, the extensions before the frame (the
// last graphic control extension gives the transparent index), the frame's descriptor and colour table. A frame
// that claims more pixels than the whole file could carry is refused before its pixels are allocated.
base::Result<GifHeader> readGIFHeader(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    auto eof = [] { return base::fail("gif: Failed to read from given file"); };
    // The signature has 6 bytes and the screen descriptor 7, so the fixed fields below are present
    // once this holds.
    if (size < 13) return base::fail("gif: No screen descriptor detected");
    const int screenWidth = little16(data + 6);
    const int screenHeight = little16(data + 8);
    const int screenFlags = data[10];
    size_t i = 13;
    auto colorTable = [&](int flags, Palette& table) -> bool {
        // The low three bits give the size as a power of two: 0 means 2 entries and 7 means 256.
        // `i` moves on only when the whole table is there.
        const size_t count = size_t{2} << (flags & 7);
        if (size - i < 3 * count) return false;
        for (size_t c = 0; c < count; ++c)
            table.push_back({data[i + 3 * c], data[i + 3 * c + 1], data[i + 3 * c + 2], 0xff});
        i += 3 * count;
        return true;
    };
    // Skips sub-blocks up to and including the terminator.
    auto skipBlocks = [&]() -> bool {
        // Each sub-block starts with its length, and a length of 0 is the terminator. `i` stays
        // within the input because the length is compared with what is left before it is added.
        for (;;) {
            if (i >= size) return false;
            const size_t length = data[i++];
            if (length == 0) return true;
            if (size - i < length) return false;
            i += length;
        }
    };

    Palette global;
    if ((screenFlags & 0x80) && !colorTable(screenFlags, global))
        return base::fail("gif: No screen descriptor detected");
    int transparent = -1;
    for (;;) {
        if (i >= size) return eof();
        const int record = data[i++];
        if (record == 0x3b) return base::fail("gif: missing image data");
        if (record == 0x21) {
            if (i >= size) return eof();
            const int label = data[i++];
            // `i` is not moved here, so `skipBlocks` below starts at the same size byte and passes
            // this extension like any other. An empty one, with size 0, leaves the transparent
            // index unchanged.
            if (label == 0xf9 && i < size && data[i] != 0) {
                if (data[i] != 4) return base::fail("gif: invalid graphic control extension");
                if (size - i < 5) return eof();
                // Bit 0 of the flags says whether the index in the fourth payload byte counts.
                // When it is clear, an index from an earlier extension is dropped.
                transparent = (data[i + 1] & 1) ? data[i + 4] : -1;
            }
            if (!skipBlocks()) return eof();
            continue;
        }
        if (record != 0x2c) return base::fail("gif: Wrong record type detected");
        break;
    }

    if (size - i < 9) return eof();
    const int left = little16(data + i);
    const int top = little16(data + i + 2);
    const int width = little16(data + i + 4);
    const int height = little16(data + i + 6);
    const int flags = data[i + 8];
    i += 9;
    Palette local;
    if ((flags & 0x80) && !colorTable(flags, local)) return eof();
    // The LZW code size.
    if (i >= size) return base::fail("gif: malformed data (error 0)");
    if (data[i++] >= 12) return eof();
    // Checked before the size limit. The frame may be smaller than the screen, but it has to lie
    // inside it.
    if (left + width > screenWidth || top + height > screenHeight)
        return base::fail("gif: frame bounds larger than image bounds");
    if (!allowedSize(width, height)) return tooLarge("gif", width, height);
    // An LZW code of at least 2 bits gives at most 4096 pixels.
    if (std::int64_t{width} * height > std::int64_t{4096} * 4 * static_cast<std::int64_t>(size))
        return base::fail("gif: image data too short for {}x{}", width, height);
    if (!(flags & 0x80) && !(screenFlags & 0x80)) return base::fail("gif: no color table");

    GifHeader header;
    header.frame = {left, top, left + width, top + height};
    // The frame's own table takes precedence over the global one.
    header.palette = (flags & 0x80) ? std::move(local) : std::move(global);
    if (transparent >= 0) {
        // A transparent index past the table adds transparent entries up to it.
        if (static_cast<size_t>(transparent) >= header.palette.size())
            header.palette.resize(static_cast<size_t>(transparent) + 1, {0, 0, 0, 0});
        // Applied after the table is complete. With 4 colours and transparent index 9 the resize
        // gives 10 entries, of which 4 to 9 are transparent, and `decodeGIF` then accepts indices
        // up to 9.
        header.palette[static_cast<size_t>(transparent)] = {0, 0, 0, 0};
    }
    // An empty frame has no pixels to decode, so its data is not required to be complete.
    if (header.frame.empty()) return header;
    if (!skipBlocks()) return eof();
    header.end = i;
    return header;
}

// ---------------------------------------------------------------------------------------------------- encoding

// The colour layouts that an encoder may settle on for 8-bit rows.
const PixelFormat* colorFormat(const GUID& guid) {
    // Leaves out formats that `findPixelFormat` knows for decoding but that `convertColors` can't
    // write, such as grey, indexed and 16-bit ones.
    const PixelFormat* format = findPixelFormat(guid);
    if (!format) return nullptr;
    switch (format->layout) {
        case Layout::BGR:
        case Layout::RGB:
        case Layout::BGRX:
        case Layout::BGRA:
        case Layout::RGBA: return format;
        default: return nullptr;
    }
}

// Copies `count` pixels of RGB or RGBA samples into a colour layout; missing alpha is opaque.
void convertColors(const std::uint8_t* in, int channels, Layout layout, size_t count, std::uint8_t* out) {
    // Input is in the order R, G, B, so a BGR layout exchanges the first and third bytes. The step
    // is 3 or 4 bytes on each side independently, as `channels` and `layout` may differ.
    const bool swap = layout == Layout::BGR || layout == Layout::BGRX || layout == Layout::BGRA;
    const bool four = layout == Layout::BGRX || layout == Layout::BGRA || layout == Layout::RGBA;
    for (size_t x = 0; x < count; ++x, in += channels) {
        out[0] = swap ? in[2] : in[0];
        out[1] = in[1];
        out[2] = swap ? in[0] : in[2];
        if (four) out[3] = channels == 4 ? in[3] : 0xff;
        out += four ? 4 : 3;
    }
}

// The views and the GUID pointer are borrowed and must last for the whole of `encodeFrame`. A
// negative `quality` and an empty `palette` mean that the setting is not passed to the encoder.
struct EncodeRequest {
    std::string_view format;
    const GUID* container;
    int width = 0;
    int height = 0;
    GUID pixelFormat{};                       // asked for; the encoder may settle on another
    float quality = -1;                       // ImageQuality when set
    std::span<const PaletteColor> palette{};  // of an indexed frame
};

// Encodes one frame. `fill(accepted, firstRow, rows, out)` writes rows in the pixel format that the encoder settled
// on, rows following each other without gaps, and returns false for a format that it cannot write.
template <class Fill>
base::Result<std::string> encodeFrame(const EncodeRequest& request, Fill&& fill) {
    const std::string_view format = request.format;
    Imaging imaging;
    if (auto started = imaging.start(format); !started) return std::unexpected(started.error());
    IWICImagingFactory* factory = imaging.factory();

    Com<IStream> stream;
    // TRUE makes the stream free its memory when its last reference is released, so the error
    // returns need no cleanup of their own.
    HRESULT hr = ::CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
    if (FAILED(hr)) return failure(format, "create a stream", hr);
    Com<IWICBitmapEncoder> encoder;
    hr = factory->CreateEncoder(*request.container, nullptr, encoder.put());
    if (FAILED(hr)) return failure(format, "create the encoder", hr);
    hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
    if (FAILED(hr)) return failure(format, "start encoding", hr);
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    hr = encoder->CreateNewFrame(frame.put(), options.put());
    if (FAILED(hr)) return failure(format, "create a frame", hr);
    if (request.quality >= 0 && options.get()) {
        // An encoder without the option keeps its own quality.
        PROPBAG2 option{};
        option.dwType = PROPBAG2_TYPE_DATA;
        option.vt = VT_R4;
        option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
        VARIANT value{};
        value.vt = VT_R4;
        value.fltVal = request.quality;
        // Must come before the frame's Initialize, which takes the options over. The result is not
        // examined, so a refused option doesn't stop the encoding.
        options->Write(1, &option, &value);
    }
    hr = frame->Initialize(options.get());
    if (FAILED(hr)) return failure(format, "start the frame", hr);
    hr = frame->SetSize(static_cast<UINT>(request.width), static_cast<UINT>(request.height));
    if (FAILED(hr)) return failure(format, "set the image size", hr);
    // Passed in and out: it goes in as the wish and comes back as the format that the encoder will
    // take. From here on only `accepted` counts for row sizes and conversion.
    WICPixelFormatGUID accepted = request.pixelFormat;
    hr = frame->SetPixelFormat(&accepted);
    if (FAILED(hr)) return failure(format, "set the pixel format", hr);
    const PixelFormat* pixelFormat = findPixelFormat(accepted);
    // Calling `fill` with no rows and a null buffer only asks whether it can write the format. The
    // calls in the band loop rely on this answer and don't look at the result again.
    if (!pixelFormat || !fill(*pixelFormat, 0, 0, nullptr)) return base::fail("{}: unsupported pixel format", format);
    if (!request.palette.empty()) {
        std::vector<WICColor> colors;
        for (const PaletteColor& c : request.palette)
            colors.push_back(0xff000000u | (WICColor{c[0]} << 16) | (WICColor{c[1]} << 8) | c[2]);
        Com<IWICPalette> palette;
        hr = factory->CreatePalette(palette.put());
        if (SUCCEEDED(hr)) hr = palette->InitializeCustom(colors.data(), static_cast<UINT>(colors.size()));
        if (SUCCEEDED(hr)) hr = frame->SetPalette(palette.get());
        if (FAILED(hr)) return failure(format, "set the palette", hr);
    }

    // Rows go in bands of about 4 MiB.
    const size_t rowBytes = (static_cast<size_t>(request.width) * static_cast<size_t>(pixelFormat->bits) + 7) / 8;
    // A row of 4000 pixels at 32 bits has 16,000 bytes, so a band holds 262 rows, and a height of
    // 600 goes out as 262, 262 and 76. The clamp gives even a row above 4 MiB a band of one. The
    // width must be positive, since `rowBytes` is the divisor.
    const int band = static_cast<int>(std::clamp<size_t>((size_t{4} << 20) / rowBytes, 1, 1024));
    std::vector<std::uint8_t> rows(rowBytes * static_cast<size_t>(std::min(band, request.height)));
    for (int y = 0; y < request.height; y += band) {
        const int count = std::min(band, request.height - y);
        fill(*pixelFormat, y, count, rows.data());
        hr = frame->WritePixels(static_cast<UINT>(count), static_cast<UINT>(rowBytes),
                                static_cast<UINT>(rowBytes * static_cast<size_t>(count)), rows.data());
        if (FAILED(hr)) return failure(format, "write the pixels", hr);
    }
    // The frame has to be committed before the encoder, which then completes the file.
    hr = frame->Commit();
    if (FAILED(hr)) return failure(format, "finish the frame", hr);
    hr = encoder->Commit();
    if (FAILED(hr)) return failure(format, "finish the file", hr);

    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out, so there is no string to free; only the size is needed.
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return failure(format, "read the encoded data", hr);
    std::string output(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
    LARGE_INTEGER start{};
    // Writing has moved the stream's position, so reading must start over from the beginning.
    hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    for (size_t done = 0; SUCCEEDED(hr) && done < output.size();) {
        // Read takes a 32-bit count, so large outputs are fetched in pieces of at most 1 GiB.
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(output.size() - done, 1u << 30));
        ULONG read = 0;
        hr = stream->Read(output.data() + done, chunk, &read);
        // A successful read of nothing would repeat the loop forever, so it is turned into a
        // failure.
        if (SUCCEEDED(hr) && read == 0) hr = E_FAIL;
        done += read;
    }
    if (FAILED(hr)) return failure(format, "read the encoded data", hr);
    return output;
}

// Encodes RGB or straight RGBA rows in whichever 8-bit colour layout the encoder settles on.
base::Result<std::string> encodeColors(const EncodeRequest& request, int channels,
                                       std::span<const std::uint8_t> samples) {
    const size_t width = static_cast<size_t>(request.width);
    return encodeFrame(request, [&](const PixelFormat& accepted, int y, int count, std::uint8_t* out) {
        if (!colorFormat(*accepted.guid)) return false;
        // Alpha that the layout cannot hold is refused rather than dropped.
        if (channels == 4 && !hasAlpha(accepted.layout)) return false;
        // The probe from `encodeFrame` ends here, after both format checks and before any row is
        // touched.
        if (!out) return true;
        const size_t outBytes = static_cast<size_t>(accepted.bits / 8);
        for (int r = 0; r < count; ++r) {
            // `y + r` counts rows of the whole picture in `samples`, whereas the output position
            // counts from the start of the band.
            const size_t row = static_cast<size_t>(y + r);
            convertColors(samples.data() + row * width * static_cast<size_t>(channels), channels, accepted.layout,
                          width, out + static_cast<size_t>(r) * width * outBytes);
        }
        return true;
    });
}

}  // namespace

// The header walk runs first and settles size, model and key; WIC then supplies the pixels alone.
// The palette is taken from the PLTE and tRNS views of the header and not from WIC, so the indices
// keep the file's own entries.
base::Result<Picture> decodePNG(std::string_view bytes) {
    auto header = readPNGHeader(bytes);
    if (!header) return std::unexpected(header.error());
    Request request{"png",
                    &GUID_ContainerFormatPng,
                    bytes,
                    static_cast<int>(header->width),
                    static_cast<int>(header->height),
                    pngModel(*header),
                    pngKey(*header)};
    auto samples = decodeFrame(request);
    if (!samples) return std::unexpected(samples.error());
    Picture picture = samplePicture(request.model, request.width, request.height, std::move(*samples));
    if (request.model == ColorModel::Paletted) {
        const std::string_view entries = header->palette;
        const std::string_view alphas = header->transparency;
        for (size_t i = 0; i + 2 < entries.size(); i += 3) {
            const size_t index = i / 3;
            // tRNS may be shorter than the palette, and the entries without an alpha are opaque:
            // with 4 colours and one alpha byte, entries 1 to 3 get 0xff.
            const auto alpha = index < alphas.size() ? static_cast<std::uint8_t>(alphas[index]) : std::uint8_t{0xff};
            picture.palette.push_back({static_cast<std::uint8_t>(entries[i]), static_cast<std::uint8_t>(entries[i + 1]),
                                       static_cast<std::uint8_t>(entries[i + 2]), alpha});
        }
    }
    return picture;
}

base::Result<std::string> encodePNG(int width, int height, int channels, std::span<const std::uint8_t> samples) {
    // Asks for BGR order, and `convertColors` reorders the RGB input to suit. With 4 channels only
    // a layout with alpha is accepted in the end.
    const EncodeRequest request{
        .format = "png",
        .container = &GUID_ContainerFormatPng,
        .width = width,
        .height = height,
        .pixelFormat = channels == 4 ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR};
    return encodeColors(request, channels, samples);
}

base::Result<Picture> decodeJPEG(std::string_view bytes) {
    auto header = readJPEGHeader(bytes);
    if (!header) return std::unexpected(header.error());
    // The colour model is settled before WIC is started, so an unsupported component count fails
    // without any decoding.
    auto model = jpegModel(*header);
    if (!model) return std::unexpected(model.error());
    Request request{"jpeg", &GUID_ContainerFormatJpeg, bytes, header->width, header->height, *model, std::nullopt};
    auto samples = decodeFrame(request);
    if (!samples) return std::unexpected(samples.error());
    return samplePicture(request.model, request.width, request.height, std::move(*samples));
}

base::Result<std::string> encodeJPEG(int width, int height, std::span<const std::uint8_t> samples, int quality) {
    // The quality is given in percent and WIC takes a fraction, so 85 becomes 0.85. A negative
    // value would count as not set in `encodeFrame`.
    const EncodeRequest request{.format = "jpeg",
                                .container = &GUID_ContainerFormatJpeg,
                                .width = width,
                                .height = height,
                                .pixelFormat = GUID_WICPixelFormat24bppBGR,
                                .quality = static_cast<float>(quality) / 100.0f};
    return encodeColors(request, 3, samples);
}

base::Result<Picture> decodeGIF(std::string_view bytes) {
    auto header = readGIFHeader(bytes);
    if (!header) return std::unexpected(header.error());
    const Rectangle bounds = header->frame;
    std::vector<std::uint8_t> indices;
    // An empty frame skips WIC and yields a picture without pixels that still has its bounds and
    // palette.
    if (!bounds.empty()) {
        // WIC reads the first frame alone, so that later frames cannot fail it.
        std::string first(bytes.substr(0, header->end));
        // The copy ends right after the first frame's data, so the trailer byte is added to make
        // it a complete GIF. `first` must live until `decodeFrame` returns, because the request
        // refers to its bytes.
        first.push_back('\x3b');
        Request request{"gif",           &GUID_ContainerFormatGif, first,       bounds.width(),
                        bounds.height(), ColorModel::Paletted,     std::nullopt};
        auto samples = decodeFrame(request);
        if (!samples) return std::unexpected(samples.error());
        indices = std::move(*samples);
    }
    // With 256 entries each byte is a valid index and the scan can be skipped. Below that, one
    // index past the table fails the picture, so users of the result can look up the palette
    // without a bound check.
    if (header->palette.size() < 256) {
        for (std::uint8_t index : indices) {
            if (index >= header->palette.size()) return base::fail("gif: invalid pixel value");
        }
    }
    Picture picture;
    picture.model = ColorModel::Paletted;
    // The bounds keep the frame's offset on the screen, so they need not start at 0, 0.
    picture.bounds = bounds;
    picture.stride = bounds.width();
    picture.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(indices));
    picture.palette = std::move(header->palette);
    return picture;
}

base::Result<std::string> encodeGIF(int width, int height, std::span<const std::uint8_t> indices,
                                    std::span<const PaletteColor> palette) {
    // The palette goes with the frame: an encoder may write a frame without one and no pixels.
    const EncodeRequest request{.format = "gif",
                                .container = &GUID_ContainerFormatGif,
                                .width = width,
                                .height = height,
                                .pixelFormat = GUID_WICPixelFormat8bppIndexed,
                                .palette = palette};
    const size_t rowBytes = static_cast<size_t>(width);
    return encodeFrame(request, [&](const PixelFormat& accepted, int y, int count, std::uint8_t* out) {
        // The indices are copied byte for byte, so a packed layout of 1, 2 or 4 bits would need a
        // conversion that isn't done here.
        if (accepted.layout != Layout::Indexed || accepted.bits != 8) return false;
        // A null `out` is the probe for the format; the answer is given without copying.
        if (out)
            std::copy_n(indices.data() + static_cast<size_t>(y) * rowBytes, static_cast<size_t>(count) * rowBytes, out);
        return true;
    });
}

}  // namespace bitmap::platform
