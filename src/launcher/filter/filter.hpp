#pragma once
// Finding games by what is typed. Names and what is typed are folded alike: letter case, accents and punctuation
// go, and a number and its Roman numeral count as one ("3" and "III"). A name matches when the typed letters are
// the starts of words in a row ("halflife" finds "Half-Life 2", "ds3" finds "DARK SOULS III"): best from its first
// word, then from a later one; else when they stand anywhere in it.

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::filter {

// A name's searchable form: its folded words, each followed by its other form where it has one (a Roman numeral's
// number, a small number's numeral). Words break at punctuation and spaces, where a lower-case letter meets a
// capital ("StarCraft") and where letters meet digits ("Half-Life2").
std::string searchKey(std::string_view name);
// The folded letters and digits of what was typed (UTF-8).
std::string foldQuery(std::string_view typed);
// Whether a typed character can be part of a query: a letter or a digit.
bool searchable(char32_t c);

enum class rank : std::uint8_t { firstWord, laterWord, inside, none };
// How `query` (folded) matches a name's `key`.
rank match(std::string_view key, std::string_view query);

// The first code point of the key's first word, upper-cased where it is a basic Latin letter; 0 without words.
char32_t initial(std::string_view key);

}  // namespace launcher::filter
