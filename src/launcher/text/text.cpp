#include "launcher/text/text.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace launcher::text {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr char32_t ellipsisCharacter = 0x2026;

}  // namespace

char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = std::uint8_t(text[at]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length > 0 && at + std::size_t(length) <= text.size();
    for (int i = 1; valid && i < length; ++i) {
        const auto next = std::uint8_t(text[at + std::size_t(i)]);
        if ((next >> 6) != 2) valid = false;
        value = (value << 6) | (next & 0x3F);
    }
    constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) {
        valid = false;
    }
    at += valid ? std::size_t(length) : 1;
    return valid ? value : replacementCharacter;
}

void decodeUTF8(std::string_view text, std::vector<char32_t>& codepoints) {
    codepoints.clear();
    std::size_t at = 0;
    while (at < text.size()) codepoints.push_back(nextCodePoint(text, at));
}

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void coverageMap::resize(int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    pixels.assign(std::size_t(width) * std::size_t(height), 0);
}

struct font::state {
    stbtt_fontinfo info{};
    float scale = 1;
    int ascent = 0, descent = 0, lineGap = 0;
};

font::font(float pixelHeight) : fontState(new state), height(pixelHeight) {
    const std::string_view data = dejaVuSans();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    stbtt_InitFont(&fontState->info, bytes, stbtt_GetFontOffsetForIndex(bytes, 0));
    fontState->scale = stbtt_ScaleForPixelHeight(&fontState->info, pixelHeight);
    stbtt_GetFontVMetrics(&fontState->info, &fontState->ascent, &fontState->descent, &fontState->lineGap);
    const int edge = int(std::ceil(pixelHeight * 2)) + 4;
    glyph.resize(std::size_t(edge) * std::size_t(edge));
}

font::~font() { delete fontState; }

font::font(font&& other) noexcept
    : fontState(std::exchange(other.fontState, nullptr)), height(other.height), glyph(std::move(other.glyph)) {}

int font::ascent() const { return int(std::lround(float(fontState->ascent) * fontState->scale)); }

int font::lineHeight() const {
    return int(std::lround(float(fontState->ascent - fontState->descent + fontState->lineGap) * fontState->scale));
}

namespace {

float advanceOf(const stbtt_fontinfo& info, float scale, int glyph, int nextGlyph) {
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
    if (nextGlyph >= 0) advance += stbtt_GetGlyphKernAdvance(&info, glyph, nextGlyph);
    return float(advance) * scale;
}

}  // namespace

float font::measure(std::span<const char32_t> codepoints) const {
    float width = 0;
    for (std::size_t k = 0; k < codepoints.size(); ++k) {
        const int g = stbtt_FindGlyphIndex(&fontState->info, int(codepoints[k]));
        const int next = k + 1 < codepoints.size() ? stbtt_FindGlyphIndex(&fontState->info, int(codepoints[k + 1])) : -1;
        width += advanceOf(fontState->info, fontState->scale, g, next);
    }
    return width;
}

std::size_t font::fit(std::span<const char32_t> codepoints, float width, bool& ellipsis) const {
    ellipsis = false;
    if (measure(codepoints) <= width) return codepoints.size();
    ellipsis = true;
    const char32_t dots[1] = {ellipsisCharacter};
    const float room = width - measure(dots);
    std::size_t count = 0;
    float used = 0;
    while (count < codepoints.size()) {
        const float next = used + measure(codepoints.subspan(count, 1));
        if (next > room) break;
        used = next;
        ++count;
    }
    // No space right before the ellipsis.
    while (count > 0 && codepoints[count - 1] == U' ') --count;
    return count;
}

void font::draw(std::span<const char32_t> codepoints, bool ellipsis, float x, int baseline, coverageMap& map) {
    const stbtt_fontinfo& info = fontState->info;
    const float scale = fontState->scale;
    const int edge = int(std::ceil(height * 2)) + 4;
    const std::size_t count = codepoints.size() + (ellipsis ? 1 : 0);
    auto at = [&](std::size_t k) { return k < codepoints.size() ? codepoints[k] : ellipsisCharacter; };
    for (std::size_t k = 0; k < count; ++k) {
        const int g = stbtt_FindGlyphIndex(&info, int(at(k)));
        const int next = k + 1 < count ? stbtt_FindGlyphIndex(&info, int(at(k + 1))) : -1;
        const float shift = x - std::floor(x);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(&info, g, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
        const int w = std::min(x1 - x0, edge), h = std::min(y1 - y0, edge);
        if (w > 0 && h > 0) {
            stbtt_MakeGlyphBitmapSubpixel(&info, glyph.data(), w, h, w, scale, scale, shift, 0, g);
            const int left = int(std::floor(x)) + x0, top = baseline + y0;
            for (int row = 0; row < h; ++row) {
                const int y = top + row;
                if (y < 0 || y >= map.height) continue;
                for (int column = 0; column < w; ++column) {
                    const int px = left + column;
                    if (px < 0 || px >= map.width) continue;
                    std::uint8_t& target = map.pixels[std::size_t(y) * std::size_t(map.width) + std::size_t(px)];
                    target = std::max(target, glyph[std::size_t(row) * std::size_t(w) + std::size_t(column)]);
                }
            }
        }
        x += advanceOf(info, scale, g, next);
    }
}

std::vector<lineSpan> wrap(const font& f, std::span<const char32_t> codepoints, float width, int lines) {
    std::vector<lineSpan> result;
    std::size_t begin = 0;
    while (begin < codepoints.size() && codepoints[begin] == U' ') ++begin;
    while (begin < codepoints.size() && int(result.size()) < lines) {
        if (int(result.size()) == lines - 1) {
            lineSpan last{begin, 0, false};
            last.end = begin + f.fit(codepoints.subspan(begin), width, last.ellipsis);
            result.push_back(last);
            break;
        }
        // The longest run of whole words that fits; a single word too long for a line is cut.
        std::size_t end = begin, lastBreak = begin;
        while (end < codepoints.size() && f.measure(codepoints.subspan(begin, end + 1 - begin)) <= width) {
            ++end;
            if (end == codepoints.size() || codepoints[end] == U' ') lastBreak = end;
        }
        if (end == codepoints.size()) lastBreak = end;
        if (lastBreak == begin) lastBreak = std::max(end, begin + 1);
        std::size_t trimmed = lastBreak;
        while (trimmed > begin && codepoints[trimmed - 1] == U' ') --trimmed;
        result.push_back({begin, trimmed, false});
        begin = lastBreak;
        while (begin < codepoints.size() && codepoints[begin] == U' ') ++begin;
    }
    return result;
}

}  // namespace launcher::text
