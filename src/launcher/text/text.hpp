#pragma once
// Text for the launcher: the embedded DejaVu Sans, UTF-8 lines measured, shortened and rasterised into 8-bit
// coverage maps. A character the font lacks shows as the font's missing-glyph box.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::text {

// The embedded font file.
std::string_view dejaVuSans();

// Decodes UTF-8; a malformed byte gives U+FFFD.
void decodeUTF8(std::string_view text, std::vector<char32_t>& codepoints);

// An 8-bit coverage map, row by row from the top.
struct coverageMap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    void resize(int w, int h);  // keeps the storage when it is large enough; clears to 0
};

class font {
public:
    // Reads the embedded font; `pixelHeight` is the distance from the highest ascender to the lowest descender.
    explicit font(float pixelHeight);
    ~font();
    font(const font&) = delete;
    font& operator=(const font&) = delete;
    font(font&&) noexcept;

    float pixelHeight() const { return height; }
    int ascent() const;     // baseline below the line's top, in pixels
    int lineHeight() const;
    // The width in pixels of the characters [begin, end).
    float measure(std::span<const char32_t> codepoints) const;
    // How many leading characters fit in `width` pixels with an ellipsis after them; all of them when the whole
    // line fits (then `ellipsis` is false).
    std::size_t fit(std::span<const char32_t> codepoints, float width, bool& ellipsis) const;
    // Draws a line with its left edge at `x` and its baseline at `baseline`, keeping the brighter of the old and
    // the new coverage; `ellipsis` adds "…".
    void draw(std::span<const char32_t> codepoints, bool ellipsis, float x, int baseline, coverageMap& map);

private:
    struct state;
    state* fontState;
    float height;
    std::vector<std::uint8_t> glyph;  // one glyph's bitmap, reused
};

// Splits a name into at most `lines` lines no wider than `width`, breaking at spaces (inside words when a word is
// longer than a line); the last line ends in an ellipsis when the name does not fit. Each line is [begin, end).
struct lineSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool ellipsis = false;
};
std::vector<lineSpan> wrap(const font& f, std::span<const char32_t> codepoints, float width, int lines);

}  // namespace launcher::text
