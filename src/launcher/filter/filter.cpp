/*
 * Folds names and typed text into the same plain letters and digits, then ranks how well a query
 * fits a name. searchKey does the costly part once per name and packs the words and their second
 * forms into one string, split by two control characters. foldQuery treats typed text alike but
 * drops the word breaks. match cuts the key back into views, first tries to spell the query from
 * starts of consecutive words, and falls back to a plain substring search across them.
 */
#include "launcher/filter/filter.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

#include "base/utf8.hpp"

namespace launcher::filter {
namespace {

using base::nextCodePoint;

// kindOf classes both as separators, so neither is ever copied from a name into its key.
// "Half-Life 2" becomes half, break, life, break, 2, otherForm, ii.
constexpr char wordBreak = '\x1f';
constexpr char otherForm = '\x1e';

struct foldEntry {
    char32_t from;
    char32_t to[2];
};
// Has to stay sorted by `from`, as findFold searches it by halves. An unused second slot of `to`
// is zero and appendFolded skips it.
constexpr foldEntry foldTable[] = {
#include "launcher/filter/fold_table.inc"
};

// Combining marks: dropped without breaking the word.
bool isMark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF);
}

const foldEntry* findFold(char32_t c) {
    const auto found = std::lower_bound(std::begin(foldTable), std::end(foldTable), c,
                                        [](const foldEntry& e, char32_t value) { return e.from < value; });
    return found != std::end(foldTable) && found->from == c ? found : nullptr;
}

// What a code point is to a word. Letters outside basic Latin are `other`: their case does not break words.
enum class kind { separator, mark, lower, upper, digit, other };

kind kindOf(char32_t c) {
    if (c >= 'a' && c <= 'z') return kind::lower;
    if (c >= 'A' && c <= 'Z') return kind::upper;
    if (c >= '0' && c <= '9') return kind::digit;
    if (c < 0x80) return kind::separator;
    // Tested before the sign ranges, because the marks from 0x20D0 lie inside 0x2000 to 0x2BFF and
    // would otherwise break words.
    if (isMark(c)) return kind::mark;
    // A table entry wins over the separator ranges below, so a character inside them that folds to
    // a letter or digit stays searchable.
    if (const foldEntry* fold = findFold(c)) return fold->to[0] >= '0' && fold->to[0] <= '9' ? kind::digit : kind::other;
    if (c <= 0x00BF || c == 0x00D7 || c == 0x00F7) return kind::separator;               // Latin-1 signs
    if ((c >= 0x02B0 && c <= 0x02FF) || (c >= 0x2000 && c <= 0x2BFF)) return kind::separator;  // modifiers, signs
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F)) return kind::separator;  // CJK punctuation
    if (c >= 0xFF00 && c <= 0xFF65) return kind::separator;  // full-width signs (its letters are in the table)
    if (c >= 0x1F000 || c == 0xFFFD) return kind::separator;  // emoji and other pictographs; malformed bytes
    return kind::other;
}

// Appends the folded form of a letter or digit.
void appendFolded(std::string& out, char32_t c) {
    if (c >= 'A' && c <= 'Z') {
        out += char(c - 'A' + 'a');
    } else if (const foldEntry* fold = findFold(c)) {
        for (char32_t part : fold->to) {
            if (part != 0) base::appendUtf8(out, part);
        }
    } else {
        base::appendUtf8(out, c);
    }
}

// Compares with capitals only, so "VI" gives 6 but "vi" or "Vi" gives 0. The table is built on the
// first call; 14 is one X plus "IV".
int romanValue(std::string_view word) {
    // I, V and X only, in their canonical order: 1 to 39.
    static const std::array<std::string_view, 40> numerals = [] {
        std::array<std::string_view, 40> made{};
        static const std::string_view ones[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
        // Static because the returned views point into these strings, which have to outlive the
        // lambda.
        static std::array<std::string, 40> texts;
        for (int n = 1; n < 40; ++n) {
            texts[std::size_t(n)] = std::string(std::size_t(n / 10), 'X') + std::string(ones[n % 10]);
            made[std::size_t(n)] = texts[std::size_t(n)];
        }
        return made;
    }();
    for (int n = 1; n < 40; ++n) {
        if (numerals[std::size_t(n)] == word) return n;
    }
    return 0;
}

// Lower case, since the result goes straight into a folded key: 27 gives "xx" and "vii". The
// caller keeps n between 1 and 39.
std::string romanOf(int n) {
    static const char* ones[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
    return std::string(std::size_t(n / 10), 'x') + ones[n % 10];
}

// A key's words: each with its one or two forms.
struct word {
    // Views into the key, which has to outlive them.
    std::string_view forms[2];
    int count = 1;
};

// Stops after `most` words, so match does not see the later words of a very long name.
int splitKey(std::string_view key, word* words, int most) {
    int n = 0;
    std::size_t at = 0;
    while (at < key.size() && n < most) {
        std::size_t end = key.find(wordBreak, at);
        if (end == std::string_view::npos) end = key.size();
        const std::string_view piece = key.substr(at, end - at);
        const std::size_t other = piece.find(otherForm);
        word& w = words[n++];
        w.forms[0] = piece.substr(0, other);
        w.count = 1;
        if (other != std::string_view::npos) {
            w.forms[1] = piece.substr(other + 1);
            w.count = 2;
        }
        at = end + 1;
    }
    return n;
}

constexpr int mostWords = 32;
constexpr std::size_t longestQuery = 64;

// Whether query[from..] is made of non-empty starts of words [index..), in a row.
bool chainFrom(const word* words, int count, std::string_view query, std::size_t from, int index,
               std::bitset<longestQuery * mostWords>& failed) {
    // Checked before the word count, as the query may end exactly with the last word.
    if (from == query.size()) return true;
    if (index >= count) return false;
    // `from` is below 64 and `index` below 32 here, so each pair has its own bit: from 3 and index
    // 2 give 98.
    const std::size_t memo = from * mostWords + std::size_t(index);
    if (failed[memo]) return false;
    for (int f = 0; f < words[index].count; ++f) {
        const std::string_view form = words[index].forms[f];
        std::size_t common = 0;
        while (common < form.size() && from + common < query.size() && form[common] == query[from + common]) ++common;
        // The longest start is tried first, but a shorter one may be needed. For "str" in "star
        // trek", taking "st" leaves "r", which "trek" does not start with; taking "s" leaves "tr",
        // which it does. Stopping at 1 keeps a word from being skipped.
        for (std::size_t length = common; length > 0; --length) {
            if (chainFrom(words, count, query, from + length, index + 1, failed)) return true;
        }
    }
    // The outcome depends on `from` and `index` alone, so match can share these bits between its
    // starting words.
    failed[memo] = true;
    return false;
}

// Whether the query stands anywhere in the words' first forms, taken as one run of letters.
bool inside(const word* words, int count, std::string_view query) {
    for (int w = 0; w < count; ++w) {
        for (std::size_t start = 0; start < words[w].forms[0].size(); ++start) {
            int iw = w;
            std::size_t at = start, matched = 0;
            while (matched < query.size() && iw < count) {
                const std::string_view form = words[iw].forms[0];
                // Running off a word continues at the start of the next, so "artr" is found in
                // "star trek".
                if (at >= form.size()) {
                    ++iw;
                    at = 0;
                    continue;
                }
                if (form[at] != query[matched]) break;
                ++at;
                ++matched;
            }
            if (matched == query.size()) return true;
        }
    }
    return false;
}

}  // namespace

bool searchable(char32_t c) {
    const kind k = kindOf(c);
    return k != kind::separator && k != kind::mark;
}

std::string searchKey(std::string_view name) {
    std::string key;
    std::string original;  // the word as written, for its numeral
    kind previous = kind::separator;
    auto endWord = [&] {
        // Runs of separators therefore make no empty words.
        if (original.empty()) return;
        if (const int value = romanValue(original); value > 0) {
            key += otherForm;
            key += std::to_string(value);
        } else if (std::all_of(original.begin(), original.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                   original.size() <= 2) {
            // At most two ASCII digits get here, so stoi cannot overflow. "07" gives vii, while
            // "00" and "40" get no numeral.
            const int value = std::stoi(original);
            if (value > 0 && value < 40) {
                key += otherForm;
                key += romanOf(value);
            }
        }
        original.clear();
        key += wordBreak;
    };
    std::size_t at = 0;
    while (at < name.size()) {
        const char32_t c = nextCodePoint(name, at);
        const kind k = kindOf(c);
        // `previous` stays as it was, so a small letter followed by an accent still breaks before
        // a capital.
        if (k == kind::mark) continue;
        if (k == kind::separator) {
            endWord();
            previous = k;
            continue;
        }
        // A capital after a small letter, or letters meeting digits, start a word.
        const bool letter = k != kind::digit, wasLetter = previous != kind::digit;
        // In "GTA5" the digit follows a letter, so "gta" ends and "5" starts a word with the
        // second form "v".
        if (previous != kind::separator &&
            ((k == kind::upper && previous == kind::lower) || (letter != wasLetter))) {
            endWord();
        }
        appendFolded(key, c);
        base::appendUtf8(original, c);
        previous = k;
    }
    endWord();
    if (!key.empty()) key.pop_back();  // the last word's break
    return key;
}

std::string foldQuery(std::string_view typed) {
    std::string query;
    std::size_t at = 0;
    while (at < typed.size()) {
        const char32_t c = nextCodePoint(typed, at);
        if (searchable(c)) appendFolded(query, c);
    }
    return query;
}

// For "ds3" and "DARK SOULS III" the chain takes d from dark, s from souls and 3 from the second
// form of iii. Starting words are tried in order, so a match from the first word is found before a
// later one.
rank match(std::string_view key, std::string_view query) {
    // An empty query gives all names the best rank, so nothing is filtered out.
    if (query.empty()) return rank::firstWord;
    // The limit counts bytes and keeps the memo index in range; anything typed beyond it is
    // ignored.
    if (query.size() > longestQuery) query = query.substr(0, longestQuery);
    word words[mostWords];
    const int count = splitKey(key, words, mostWords);
    std::bitset<longestQuery * mostWords> failed;
    for (int start = 0; start < count; ++start) {
        // A cheap test of the first byte that spares most hopeless starts the recursive search.
        const bool begins = (words[start].forms[0].starts_with(query[0])) ||
                            (words[start].count > 1 && words[start].forms[1].starts_with(query[0]));
        if (begins && chainFrom(words, count, query, 0, start, failed)) {
            return start == 0 ? rank::firstWord : rank::laterWord;
        }
    }
    return inside(words, count, query) ? rank::inside : rank::none;
}

char32_t initial(std::string_view key) {
    if (key.empty() || key.front() == wordBreak) return 0;
    std::size_t at = 0;
    const char32_t c = nextCodePoint(key, at);
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

}  // namespace launcher::filter
