#pragma once
// A suggested definition for every unidentified installation: from the store record of its folder where there is
// one, else from its files.

#include <string>
#include <vector>

#include "game/identity.hpp"
#include "icon/region.hpp"
#include "stores/finder.hpp"
#include "suggest/rank.hpp"

namespace suggest {

struct Suggestion {
    std::string path;            // the installation's directory
    std::string name;            // the store's name, else the folder's
    std::string executableFile;
    std::string identifierFile;  // a file of this installation alone that no definition uses; "" when none is
    std::string iconURL;         // the store's picture, else ""
    icon::Region iconRegion;     // size 0: the picture's largest centred square, as the editor takes it
    std::string source;          // "Steam app 629730", "GOG record", "file names"
    std::vector<std::string> executableFiles;  // the candidates, best first
};

inline constexpr const char* fileNamesSource = "file names";

// A name as a suggestion gives it: without control characters and bidirectional formatting, within the length a
// definition's name may have, without blanks at its ends.
std::string cleanName(std::string_view name);

// In the installations' scan order, each installation once; installations with no executable to suggest, and
// system folders, are left out. Symbolic links, files inside the Windows folder and files too long for a
// definition are never suggested.
std::vector<Suggestion> Suggest(const game::IdentifiedCollection& collection, const stores::Findings& findings,
                                const FileSize& size);

}  // namespace suggest
