// Picture decoding, conversion, the perceptual hash and icon making. Input: a 7-byte header (left and top as
// little-endian signed 16-bit numbers, the square's size as an unsigned 16-bit number taken modulo 513, and the
// icon edge: 255 for the program's 256, otherwise 1 to 64, which keeps the encoders quick; an odd size's square
// is in the filled form), then the picture's bytes (PNG, JPEG, GIF, WebP or anything else).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bitmap/codec.hpp"
#include "bitmap/color.hpp"
#include "bitmap/compare.hpp"
#include "icon/croppedstore.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "picture icon: %s\n", what);
    std::abort();
}

constexpr std::size_t headerSize = 7;

std::int64_t signed16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }
std::int64_t unsigned16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < headerSize) return 0;
    const icon::Region region{signed16(data), signed16(data + 2), unsigned16(data + 4) % 513, (data[4] & 1) != 0};
    const int edge = data[6] == 255 ? 256 : 1 + data[6] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + headerSize, size - headerSize);

    auto decoded = bitmap::Decode(bytes);
    if (decoded) {
        if (decoded->format != "png" && decoded->format != "jpeg" && decoded->format != "gif" && decoded->format != "webp") {
            fault("a decoded picture names no known format");
        }
        const auto rgba = bitmap::RGBA(*decoded);
        const auto gray = bitmap::Grayscale(*decoded);
        if (decoded->bounds.empty()) {
            if (!rgba->pixels.empty() || !gray->pixels.empty()) fault("an empty picture converted to pixels");
        } else if (decoded->consistent()) {
            const int width = decoded->width(), height = decoded->height();
            if (rgba->bounds != bitmap::Rectangle{0, 0, width, height} ||
                gray->bounds != bitmap::Rectangle{0, 0, width, height}) {
                fault("a conversion changed the picture's size");
            }
            if (rgba->pixels.size() != static_cast<std::size_t>(width) * height * 4 ||
                gray->pixels.size() != static_cast<std::size_t>(width) * height) {
                fault("a converted buffer does not hold its pixels");
            }
        }
        (void)bitmap::ComputeHash(*decoded);
    }

    const icon::CroppedStore store(nullptr, edge);
    auto made = store.createIcon(bytes, region);
    if (!decoded || region.Size < 1) {
        if (made) fault("an icon was made without a picture or a square");
        return 0;
    }
    if (!made) fault("no icon from a decodable picture and a square");
    auto icon = bitmap::Decode(*made);
    if (!icon) fault("a made icon does not decode");
    if (icon->format != (decoded->format == "webp" ? "png" : decoded->format)) fault("an icon changed the picture's format");
    if (icon->bounds != bitmap::Rectangle{0, 0, edge, edge}) fault("an icon has the wrong size");
    return 0;
}
