/*
 * Turns the raw bytes of store records into UTF-8 text and JSON values. parseJson works in a fixed
 * order: decode, drop trailing commas, charge the estimated memory to a budget, then parse, so a
 * small record that would unfold into a huge tree is refused before the tree is built. The
 * decoding functions also serve the readers of other record formats. The member readers at the end
 * give an empty or false result for a member that is missing or of an unsuitable type.
 */
#include "stores/text.hpp"

#include <bitset>
#include <cstdint>

#include "base/utf8.hpp"
#include "stores/budget.hpp"

namespace stores {

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) code = 0xFFFD;
    base::appendUtf8(out, code);
}

namespace {

// Commas before a closing bracket or brace, outside strings, are dropped, in place.
void dropTrailingCommas(std::string& text) {
    // The write position never passes the read position, so the text can be rewritten in its own
    // buffer. "[1, 2, ]" becomes "[1, 2 ]".
    size_t out = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            text[out++] = c;
            // An escape is copied as a pair, so the quote in \" does not end the string.
            if (c == '\\' && i + 1 < text.size()) {
                text[out++] = text[++i];
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') inString = true;
        if (c == ',') {
            size_t next = i + 1;
            while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\r' ||
                                          text[next] == '\n')) {
                ++next;
            }
            if (next < text.size() && (text[next] == '}' || text[next] == ']')) continue;
        }
        text[out++] = c;
    }
    text.resize(out);
}

// What nlohmann::json takes for the values of `text`, spent from `budget` before anything is parsed: each array
// or object, each array element (with a vector's spare room), each object member (a tree node), and the bytes of
// strings too long to be kept inside their object.
base::Status spendOnJson(std::string_view text, RecordBudget& budget) {
    constexpr std::uint64_t container = 64;
    constexpr std::uint64_t element = 32;
    constexpr std::uint64_t member = 128;
    constexpr size_t shortString = 15;
    std::bitset<base::limits::recordDepth + 2> inObject;
    int depth = 0;
    bool opened = false;  // the last token opened a container: its first value, if any, is next
    // Charges one value to the container at the current depth; the top-level value has no
    // container and costs nothing here.
    const auto value = [&]() -> base::Status {
        if (depth == 0) return base::ok();
        return budget.spend(inObject[static_cast<size_t>(depth)] ? member : element);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Blanks and comments leave `opened` as it is, so "[ ]" is still seen as empty.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
            const size_t end = text[i + 1] == '/' ? text.find('\n', i) : text.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = text[i + 1] == '/' ? end : end + 1;
            continue;
        }
        const bool closing = c == ']' || c == '}';
        // The first value of a container has no comma before it, so it is charged here and the
        // later ones at their commas. "[1,2]" costs 64 + 32 + 32 = 128. This runs before the depth
        // rises, so a nested container is charged to its parent.
        if (opened && !closing) {
            if (auto spent = value(); !spent) return spent;
        }
        opened = false;
        if (c == '"') {
            size_t end = i + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            // The closing quote's place in end - i pays for the string's terminating NUL.
            if (end - i - 1 > shortString) {
                if (auto spent = budget.spend(end - i); !spent) return spent;
            }
            i = end;
        } else if (c == '[' || c == '{') {
            // The depth is checked before it is used as an index into inObject.
            if (auto entered = RecordBudget::enter(++depth); !entered) return entered;
            if (auto spent = budget.spend(container); !spent) return spent;
            inObject[static_cast<size_t>(depth)] = c == '{';
            opened = true;
        } else if (closing) {
            // Stray closing brackets must not take the depth below zero; the parser reports them
            // later.
            if (depth > 0) --depth;
        } else if (c == ',') {
            if (auto spent = value(); !spent) return spent;
        }
    }
    return base::ok();
}

}  // namespace

std::string fromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](size_t i) -> std::uint32_t {
        const auto first = static_cast<std::uint8_t>(bytes[i]);
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    const size_t count = bytes.size() / 2;
    for (size_t k = 0; k < count; ++k) {
        const std::uint32_t code = unit(2 * k);
        if (code >= 0xD800 && code < 0xDC00 && k + 1 < count) {
            // A high and a low surrogate make one code point: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600. When the second unit is no low surrogate, it is read on its
            // own in the next turn.
            const std::uint32_t low = unit(2 * (k + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        appendUtf8(out, code);
    }
    return out;
}

std::string decodeText(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return fromUtf16(bytes.substr(2));
    if (bytes.starts_with("\xFE\xFF")) return fromUtf16(bytes.substr(2), true);
    // Without a mark the first two bytes decide: "{" followed by a zero byte is little-endian, a
    // zero byte followed by "{" big-endian. Other bytes are passed on unchanged and unchecked.
    if (bytes.size() >= 2 && bytes[0] != 0 && static_cast<std::uint8_t>(bytes[0]) < 0x80 && bytes[1] == 0) {
        return fromUtf16(bytes);
    }
    if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] != 0 && static_cast<std::uint8_t>(bytes[1]) < 0x80) {
        return fromUtf16(bytes, true);
    }
    return std::string(bytes);
}

base::Result<nlohmann::json> parseJson(std::string_view bytes) {
    std::string text = decodeText(bytes);
    dropTrailingCommas(text);
    RecordBudget budget(text.size());
    // The estimate reads the same text as the parser, after the commas are gone, so a dropped
    // comma is not charged as a value.
    if (auto spent = spendOnJson(text, budget); !spent) return std::unexpected(spent.error());
    try {
        // The arguments are no callback, exceptions on, comments ignored.
        return nlohmann::json::parse(text, nullptr, true, true);
    } catch (const nlohmann::json::exception& e) {
        return base::failText(e.what());
    } catch (const std::exception& e) {
        return base::failText(e.what());
    }
}

std::string jsonText(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object()) return "";
    auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return "";
    return found->get<std::string>();
}

bool jsonFlag(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object()) return false;
    auto found = object.find(name);
    if (found == object.end()) return false;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) return found->get<double>() != 0;
    // The comparison is exact: "True" and "1" as text count as false.
    if (found->is_string()) return found->get<std::string>() == "true";
    return false;
}

}  // namespace stores
