#pragma once
// A game's tile where its icon cannot show: its name in white on a neutral grey, on up to three lines, and below
// it a status in smaller, lighter letters ("Loading…", "Download failed"). Each thread paints with its own painter.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "launcher/text/text.hpp"

namespace launcher {

// What a tile says while its icon is still coming.
inline constexpr std::string_view loadingText = "Loading\u2026";

class tilePainter {
public:
    // Paints the 256 x 256 RGBA tile into the first 262,144 bytes of `out`.
    void paint(std::string_view name, std::string_view status, std::span<std::uint8_t> out);

private:
    std::optional<text::font> nameFont;
    std::optional<text::font> statusFont;
    text::coverageMap coverage;
    std::vector<char32_t> codepoints;
};

}  // namespace launcher
