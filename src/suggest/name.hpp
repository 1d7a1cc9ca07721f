#pragma once
// Names as a suggestion gives them: as the stores mean them, not as their records or folders write them.

#include <string>
#include <string_view>

namespace suggest {

enum class NameSource { Record, Folder };

// The name without control characters and bidirectional formatting (game::withoutHiddenCharacters), without the
// marks ™, ® and © (and ℠), and without the blanks they leave doubled or at an end. A folder's name also loses
// the version and platform words at its end: "DDLC-1.1.1-pc" is "DDLC", "Celeste v1.4" is "Celeste", "Game (x64)"
// is "Game"; a name that marks and words alone would leave empty stays as it was. Cut at the length a
// definition's name may have.
std::string SuggestedName(std::string_view name, NameSource source);

}  // namespace suggest
