#pragma once
// Slash-separated paths: joined with a single "/" and cleaned lexically. A backslash is an ordinary character.

#include <string>
#include <string_view>

namespace base {

// Lexical clean: no empty or "." elements, ".." resolved where possible, no trailing "/"; "" gives ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty parts with "/" and cleans the result; all parts empty gives "".
std::string joinPath(std::string_view parent, std::string_view child);

// The last element after splitting at "/" (trailing "/" ignored); "." for an empty text, "/" for slashes only.
std::string_view lastElement(std::string_view path);

}  // namespace base
