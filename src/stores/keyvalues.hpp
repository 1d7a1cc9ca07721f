#pragma once
// Valve's text key-values (.vdf, .acf): quoted or bare strings, nested braces, comments, conditions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace stores {

struct KeyValue {
    std::string key;
    std::string value;  // a leaf's text
    std::vector<KeyValue> children;
    bool object = false;

    // The first child of that key, letter case ignored; null when there is none.
    const KeyValue* find(std::string_view name) const;
    // The text of the first leaf child of that key; "" when there is none.
    std::string_view text(std::string_view name) const;
};

// What a parsed pair keeps (a record's budget, stores/budget.hpp): its node, with half again for a vector's spare
// room, and the texts too long to be kept inside it.
std::uint64_t KeyValueCost(const KeyValue& entry);

// The whole text as one object holding its top-level pairs. Entries whose condition is false on Windows
// ("[$OSX]", "[!$WIN32]") are left out; "#include" and "#base" lines are skipped.
base::Result<KeyValue> parseKeyValues(std::string_view text);

}  // namespace stores
