#pragma once
// The encodings and the JSON of store records: UTF-16 text, byte order marks, lenient JSON.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace stores {

// One code point as UTF-8; an invalid one (a surrogate, beyond U+10FFFF, or 0) as U+FFFD.
void appendUtf8(std::string& out, std::uint32_t code);

// UTF-16 code units, little- or big-endian, as UTF-8; an unpaired surrogate becomes U+FFFD and an odd last byte
// is dropped.
std::string fromUtf16(std::string_view bytes, bool bigEndian = false);

// A record's bytes as UTF-8 text: a UTF-8 byte order mark is dropped; UTF-16 (with its mark, or without one when
// the text begins with an ASCII character and a zero byte) is converted.
std::string decodeText(std::string_view bytes);

// JSON as stores write it: with a byte order mark, comments or trailing commas. Never throws.
base::Result<nlohmann::json> parseJson(std::string_view bytes);

// A member that is a string, else "".
std::string jsonText(const nlohmann::json& object, std::string_view name);
// A member that is true (or a non-zero number, or the text "true"), as stores write flags.
bool jsonFlag(const nlohmann::json& object, std::string_view name);

}  // namespace stores
