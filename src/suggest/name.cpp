#include "suggest/name.hpp"

#include <algorithm>
#include <array>

#include "base/limits.hpp"
#include "game/names.hpp"

namespace suggest {
namespace {

using namespace std::string_view_literals;

// ™, ®, © and ℠ in UTF-8.
constexpr std::array marks{"\u2122"sv, "\u00AE"sv, "\u00A9"sv, "\u2120"sv};

// Words that name a platform or a build rather than the game, at the end of a folder's name, in lower case.
constexpr std::array platformWords{"pc"sv,    "win"sv,   "windows"sv, "win32"sv,  "win64"sv, "x64"sv,
                                   "x86"sv,   "amd64"sv, "64bit"sv,   "32bit"sv,  "64-bit"sv, "32-bit"sv,
                                   "x86_64"sv, "x86-64"sv};

bool isSeparator(char c) { return c == ' ' || c == '-' || c == '_'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "1.1.1", "v1.4.0.0", "v2", "1.0b": a version, never a plain number ("Half-Life 2").
bool isVersion(std::string_view word) {
    if (!word.empty() && (word.front() == 'v' || word.front() == 'V')) {
        word.remove_prefix(1);
        if (!word.empty() && std::all_of(word.begin(), word.end(), isDigit)) return true;
    }
    if (word.empty() || !isDigit(word.front())) return false;
    if (!isDigit(word.back())) word.remove_suffix(1);  // "1.0b"
    bool dot = false;
    char previous = '.';
    for (char c : word) {
        if (c == '.') {
            if (previous == '.') return false;
            dot = true;
        } else if (!isDigit(c)) {
            return false;
        }
        previous = c;
    }
    return dot && previous != '.';
}

bool isPlatform(std::string_view word) {
    return std::find(platformWords.begin(), platformWords.end(), lower(word)) != platformWords.end();
}

bool isVersionOrPlatform(std::string_view word) { return isVersion(word) || isPlatform(word); }

// The words of a bracketed tail ("x64", "v1.2 64-bit") are all versions or platforms.
bool onlyVersionsOrPlatforms(std::string_view inner) {
    bool any = false;
    size_t start = 0;
    while (start <= inner.size()) {
        size_t end = start;
        while (end < inner.size() && inner[end] != ' ' && inner[end] != ',') ++end;
        const std::string_view word = inner.substr(start, end - start);
        if (!word.empty()) {
            if (!isVersionOrPlatform(word)) return false;
            any = true;
        }
        start = end + 1;
    }
    return any;
}

std::string_view withoutTrailingSeparators(std::string_view text) {
    while (!text.empty() && isSeparator(text.back())) text.remove_suffix(1);
    return text;
}

// A platform word stands after "-" or "_" ("celeste-win"), a version after a blank too ("Celeste v1.4").
bool strippable(std::string_view name, size_t wordStart) {
    const std::string_view word = name.substr(wordStart);
    return isVersion(word) || (name[wordStart - 1] != ' ' && isPlatform(word));
}

std::string withoutVersionAndPlatform(std::string_view name) {
    std::string_view rest = name;
    for (;;) {
        std::string_view shorter = rest;
        if (rest.ends_with(')') || rest.ends_with(']')) {
            const size_t open = rest.find_last_of(rest.back() == ')' ? '(' : '[');
            if (open != std::string_view::npos && open > 0 &&
                onlyVersionsOrPlatforms(rest.substr(open + 1, rest.size() - open - 2))) {
                shorter = rest.substr(0, open);
            }
        } else {
            // The last word, or a platform word of two parts ("x86_64", "64-bit") as one.
            size_t at = rest.size();
            while (at > 0 && !isSeparator(rest[at - 1])) --at;
            if (at > 0 && strippable(rest, at)) {
                shorter = rest.substr(0, at - 1);
            } else if (at > 1) {
                size_t before = at - 1;
                while (before > 0 && !isSeparator(rest[before - 1])) --before;
                if (before > 0 && rest[before - 1] != ' ' && isPlatform(rest.substr(before))) {
                    shorter = rest.substr(0, before - 1);
                }
            }
        }
        shorter = withoutTrailingSeparators(shorter);
        if (shorter.size() == rest.size() || shorter.empty()) break;
        rest = shorter;
    }
    return std::string(rest);
}

std::string withoutMarks(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const auto mark = std::find_if(marks.begin(), marks.end(), [&](std::string_view m) {
            return name.substr(i).starts_with(m);
        });
        if (mark == marks.end()) {
            out.push_back(name[i++]);
            continue;
        }
        i += mark->size();
        // "Magic®3" keeps its words apart.
        if (!out.empty() && out.back() != ' ' && i < name.size() && isAlnum(name[i])) out.push_back(' ');
    }
    // No doubled blanks where a mark stood between two, none at the ends.
    std::string collapsed;
    collapsed.reserve(out.size());
    for (char c : out) {
        if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
        collapsed.push_back(c);
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    return collapsed;
}

}  // namespace

std::string SuggestedName(std::string_view written, NameSource source) {
    // What would hide or reorder the name goes first, whatever is left of it.
    const std::string name = game::withoutHiddenCharacters(written);
    std::string clean = withoutMarks(name);
    if (source == NameSource::Folder) clean = withoutVersionAndPlatform(clean);
    if (clean.empty()) clean = name;
    clean = game::firstCharacters(clean, base::limits::nameCharacters);
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    return clean;
}

}  // namespace suggest
