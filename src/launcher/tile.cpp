/*
 * Composes a tile in one 8-bit coverage map and turns that into colour only at the end. A status
 * is drawn and dimmed first, because the dimming pass rewrites whole rows from the status line's
 * top down to the tile's edge; the name is then wrapped and centred in the rows above. Both texts
 * pass through the same codepoint buffer in turn, and the fonts, the map and the buffer are kept
 * from call to call.
 */
#include "launcher/tile.hpp"

#include <cmath>

#include "launcher/list/render.hpp"

namespace launcher {
namespace {

constexpr std::uint8_t tileColor[3] = {64, 67, 76};
constexpr float tileTextHeight = 30;
constexpr float tileStatusHeight = 22;
constexpr std::uint8_t tileStatusCoverage = 190;  // the status line in light grey, not white
constexpr int tilePadding = 20;
constexpr int tileLines = 3;

}  // namespace

void tilePainter::paint(std::string_view name, std::string_view status, std::span<std::uint8_t> out) {
    using list::iconEdge;
    if (out.size() < list::iconBytes) return;
    // The two fonts are made together on the first tile, so testing one answers for both.
    if (!nameFont) {
        nameFont.emplace(tileTextHeight);
        statusFont.emplace(tileStatusHeight);
    }
    coverage.resize(iconEdge, iconEdge);
    const float lineWidth = float(iconEdge - 2 * tilePadding);
    // The status line sits above the bottom padding; the name is centred in the space above it.
    int nameBottom = iconEdge;
    if (!status.empty()) {
        text::decodeUTF8(status, codepoints);
        bool ellipsis = false;
        const std::size_t count = statusFont->fit(codepoints, lineWidth, ellipsis);
        const std::span<const char32_t> characters(codepoints.data(), count);
        float width = statusFont->measure(characters);
        if (ellipsis) width += statusFont->measure(std::u32string_view(U"\u2026"));
        const int top = iconEdge - tilePadding - statusFont->lineHeight();
        statusFont->draw(characters, ellipsis, std::round((float(iconEdge) - width) / 2), top + statusFont->ascent(),
                         coverage);
        for (int y = top; y < iconEdge; ++y) {
            for (int x = 0; x < iconEdge; ++x) {
                std::uint8_t& c = coverage.pixels[std::size_t(y) * iconEdge + std::size_t(x)];
                // Scales full coverage from 255 down to 190, and 128 to 95.
                c = std::uint8_t(c * tileStatusCoverage / 255);
            }
        }
        nameBottom = top;
    }
    text::decodeUTF8(name, codepoints);
    const auto lines = text::wrap(*nameFont, codepoints, lineWidth, tileLines);
    const int lineHeight = nameFont->lineHeight();
    // If a line were 30 pixels high, three lines without a status would start at (256 - 90) / 2 =
    // 83.
    int top = (nameBottom - lineHeight * int(lines.size())) / 2;
    for (const text::lineSpan& line : lines) {
        const std::span<const char32_t> characters(codepoints.data() + line.begin, line.end - line.begin);
        float width = nameFont->measure(characters);
        if (line.ellipsis) width += nameFont->measure(std::u32string_view(U"\u2026"));
        nameFont->draw(characters, line.ellipsis, std::round((float(iconEdge) - width) / 2), top + nameFont->ascent(),
                       coverage);
        top += lineHeight;
    }
    for (std::size_t k = 0; k < coverage.pixels.size(); ++k) {
        const int c = coverage.pixels[k];
        for (int channel = 0; channel < 3; ++channel) {
            // Blends from the grey towards white; the 127 rounds to nearest. Red at coverage 128
            // gives (64 * 127 + 255 * 128 + 127) / 255 = 160.
            out[4 * k + std::size_t(channel)] = std::uint8_t((tileColor[channel] * (255 - c) + 255 * c + 127) / 255);
        }
        out[4 * k + 3] = 255;
    }
}

}  // namespace launcher
