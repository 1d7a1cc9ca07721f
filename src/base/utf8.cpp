/*
 * Decodes one UTF-8 sequence at a position, moving that position on, and appends a code point as
 * one to four bytes. Decoding always advances by at least one byte, so a loop over a text ends;
 * the position must lie inside the text.
 */
#include "base/utf8.hpp"

#include <cstdint>

namespace base {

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
    // The smallest value that needs each length: C0 AF decodes to 0x2F, below 0x80, and is refused
    // as overlong.
    constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) {
        valid = false;
    }
    at += valid ? std::size_t(length) : 1;
    return valid ? value : char32_t{0xFFFD};
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC.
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

}  // namespace base
