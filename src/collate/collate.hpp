#pragma once
// Names in the order people expect: the platform's comparison of text for people, digits compared as numbers
// ("Half-Life 2" before "Half-Life 10"), accents and letter case weighed after the letters ("Ōkami" under O,
// "half-life" beside "Half-Life"). ICU's collator on Linux, the system's on Windows: one file per platform.

#include <string>
#include <string_view>

namespace collate {

// A key whose bytes, compared as unsigned bytes (std::string's <), order the names as compare() does. Invalid
// UTF-8 counts as U+FFFD.
std::string sortKey(std::string_view utf8);
// Negative, zero or positive as `a` sorts before, with or after `b`.
int compare(std::string_view a, std::string_view b);

}  // namespace collate
