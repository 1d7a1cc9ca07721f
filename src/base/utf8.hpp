#pragma once
// UTF-8 code points, read and written.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The code point at `at` (a malformed, overlong or surrogate sequence gives U+FFFD for its first byte), moving `at`
// past it.
char32_t nextCodePoint(std::string_view text, std::size_t& at);
// Appends a code point as UTF-8.
void appendUtf8(std::string& out, char32_t c);

}  // namespace base
