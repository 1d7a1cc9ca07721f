// Names in any script: what the embedded font lacks comes from the system's fonts (fontconfig here; under Wine the
// font folder, where the test run puts Noto Sans CJK), and a character that no font has stays the box.
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "launcher/text/coverage.hpp"
#include "launcher/text/systemfonts.hpp"
#include "launcher/text/text.hpp"

namespace {

using launcher::text::coverageMap;

// One line drawn on its own.
coverageMap drawn(launcher::text::font& font, std::u32string_view line) {
    coverageMap map;
    map.resize(200, 60);
    font.draw(std::span<const char32_t>(line.data(), line.size()), false, 10, 45, map);
    return map;
}

int lit(const coverageMap& map) {
    int count = 0;
    for (std::uint8_t c : map.pixels) count += c > 128;
    return count;
}

TEST(Text, CharactersTheFontLacksAreDrawnWithTheSystemsFonts) {
    launcher::text::font font(36);
    // Japanese: two different glyphs, each as wide as the em square, neither the box.
    const coverageMap okami = drawn(font, U"\u5927"), kami = drawn(font, U"\u795E");
    const coverageMap box = drawn(font, U"\U0010FFFD"), otherBox = drawn(font, U"\U0010FFFC");
    EXPECT_EQ(box.pixels, otherBox.pixels) << "no font has these: both the box";
    EXPECT_GT(lit(box), 0);
    EXPECT_NE(okami.pixels, box.pixels) << "drawn as the box";
    EXPECT_NE(okami.pixels, kami.pixels);
    EXPECT_GT(lit(kami), lit(okami));  // more strokes
    const char32_t ideograph[] = {0x5927};
    EXPECT_GT(font.measure(ideograph), 0.75f * 36 * 0.8f);
    // Latin, Hangul and Thai beside it on one line, measured as drawn.
    const std::u32string mixed = U"OKAMI HD / \u5927\u795E \uD55C\uAD6D\uC5B4 \u0E44\u0E17\u0E22";
    bool ellipsis = true;
    EXPECT_EQ(font.fit(mixed, 2000, ellipsis), mixed.size());
    EXPECT_FALSE(ellipsis);
    // The fallback font serves the tiles' sizes as well.
    launcher::text::font small(22);
    EXPECT_NE(drawn(small, U"\u5927").pixels, drawn(small, U"\U0010FFFD").pixels);
}

TEST(Text, ACharacterMapIsReadWithoutTheWholeFile) {
    const auto fonts = launcher::text::systemFontsFor(0x5927);
    ASSERT_FALSE(fonts.empty()) << "no font for U+5927 on this system";
    std::size_t largest = 0;
    const auto coverage = launcher::text::fontCoverage([&](std::uint64_t offset, std::size_t size) {
        largest = std::max(largest, size);
        auto bytes = std::optional<std::string>(std::string());
        auto opened = base::FileReader::openIfExists(fonts.front().path);
        if (!opened || !*opened) return std::optional<std::string>();
        bytes->resize(size);
        auto n = (*opened)->readAt(offset, bytes->data(), size);
        bytes->resize(n ? *n : 0);
        return bytes;
    });
    EXPECT_TRUE(launcher::text::covers(coverage, 0x5927));
    EXPECT_TRUE(launcher::text::covers(coverage, U'A'));
    EXPECT_FALSE(launcher::text::covers(coverage, 0x10FFFD));
    EXPECT_LT(largest, 1u << 20);
    EXPECT_TRUE(launcher::text::fontCoverage([](std::uint64_t, std::size_t) { return std::optional<std::string>("not a font"); })
                    .empty());
}

}  // namespace
