/*
 * Checks and trims texts by character rather than by byte. The loops step through the text with
 * codePoint, which moves on at least one byte even in malformed UTF-8, so they end on any input.
 * nameProblem and withoutHiddenCharacters share the same two character tests, so what one refuses
 * the other removes.
 */
#include "game/names.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "base/limits.hpp"

namespace game {
namespace {

// The code point starting at `at` and its length in bytes; a byte that starts no valid sequence stands for itself.
std::pair<std::uint32_t, std::size_t> codePoint(std::string_view text, std::size_t at) {
    // char may be signed; without the cast, bytes from 0x80 up could turn negative and break the
    // comparisons and shifts.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t first = byte(at);
    const std::size_t length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 0;
    // A stray continuation byte, or a sequence cut off by the end of the text, counts as one
    // character. Bytes 0x80 to 0x9F standing alone therefore fall in isControl's range.
    if (length == 0 || at + length > text.size()) return {first, 1};
    if (length == 1) return {first, 1};
    // Keeps the payload bits of the first byte. For E2 80 AE the length is 3 and the mask 0x0F:
    // 0x2, then 0x80, then 0x202E, which isBidirectionalFormatting recognises.
    std::uint32_t code = first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {first, 1};
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    return {code, length};
}

bool isControl(std::uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Embeddings, overrides and isolates: they change the order in which the rest of the text shows.
bool isBidirectionalFormatting(std::uint32_t code) {
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += codePoint(text, at).second) ++count;
    return count;
}

std::optional<std::string> tooLong(std::string_view text, std::size_t limit) {
    // Bytes bound characters from above: most texts need no count.
    if (text.size() <= limit || characterCount(text) <= limit) return std::nullopt;
    return fmt::format("is too long (at most {} characters)", limit);
}

}  // namespace

std::optional<std::string> nameProblem(std::string_view name) {
    // Length comes first, so a text that is both too long and holds a control character is
    // reported as too long.
    if (auto problem = tooLong(name, base::limits::nameCharacters)) return problem;
    for (std::size_t at = 0; at < name.size();) {
        const auto [code, length] = codePoint(name, at);
        if (isControl(code)) return fmt::format("holds a control character (U+{:04X})", code);
        if (isBidirectionalFormatting(code)) return fmt::format("holds a bidirectional formatting character (U+{:04X})", code);
        at += length;
    }
    return std::nullopt;
}

std::optional<std::string> fileProblem(std::string_view file) { return tooLong(file, base::limits::fileCharacters); }

// Does not shorten the name: the result can still be too long for nameProblem.
std::string withoutHiddenCharacters(std::string_view name) {
    std::string kept;
    kept.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto [code, length] = codePoint(name, at);
        if (!isControl(code) && !isBidirectionalFormatting(code)) kept.append(name.substr(at, length));
        at += length;
    }
    return kept;
}

// A text with fewer characters comes back whole, and a limit of 0 gives an empty string.
std::string firstCharacters(std::string_view text, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < characters; ++count) at += codePoint(text, at).second;
    return std::string(text.substr(0, at));
}

}  // namespace game
