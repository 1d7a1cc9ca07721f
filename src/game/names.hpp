#pragma once
// What a definition's texts may hold: a name without control characters or bidirectional formatting (which
// would reorder or hide what the grid and the panel show), and a name and files within their lengths.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace game {

// Why `name` cannot be a game's name, or nothing: "is too long (at most 256 characters)", "holds a control
// character (U+001B)", "holds a bidirectional formatting character (U+202E)".
std::optional<std::string> nameProblem(std::string_view name);
// Why `file` cannot be a definition's executable or identifier file, or nothing: "is too long (at most 1024
// characters)".
std::optional<std::string> fileProblem(std::string_view file);

// The name without the characters nameProblem refuses.
std::string withoutHiddenCharacters(std::string_view name);
// The name cut after `characters` characters (UTF-8 sequences kept whole).
std::string firstCharacters(std::string_view text, std::size_t characters);

}  // namespace game
