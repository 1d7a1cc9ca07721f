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
    std::string name;            // the store's name, else the folder's, as SuggestedName cleans them
    std::string executableFile;
    std::string identifierFile;  // a file of this installation alone that no definition uses; "" when none is
    std::string iconURL;         // the store's best picture address (webresource/address.hpp), else ""
    std::vector<std::string> iconURLs;  // all the store's picture addresses, best first, to try in order
    icon::Region iconRegion;     // size 0: chosen once the picture has loaded (the whole picture, or its centre)
    std::string source;          // "Steam app 629730", "GOG record", "file names"
    std::vector<std::string> executableFiles;  // the candidates, best first
};

inline constexpr const char* fileNamesSource = "file names";

// In the installations' scan order, each installation once; installations with no executable to suggest, system
// folders and folders that are not a game (IsNotAGame) are left out. Symbolic links, files inside the Windows
// folder and files too long for a definition are never suggested.
std::vector<Suggestion> Suggest(const game::IdentifiedCollection& collection, const stores::Findings& findings,
                                const FileSize& size);

// How many games on this PC wait to be added in the panel: the unidentified installations it suggests a
// definition for, and the store-found games in folders that no scanned directory reaches.
int WaitingGames(const game::IdentifiedCollection& collection, const stores::Findings& findings);

// What a directory scanned as one installation holds one level down: folders that look like games of their own
// (an executable to suggest) and folders whose files a definition identifies.
struct FoldersOfGames {
    int gameFolders = 0;
    int identified = 0;
    bool topExecutable = false;  // an executable at the top: the directory may well be one game
    // Whether it is more likely a folder of games, to scan with "*".
    bool holdsGames() const { return identified > 0 || (gameFolders >= 2 && !topExecutable); }
};
FoldersOfGames FoldersOfGamesIn(const game::Installation& installation, const game::Database& database);

}  // namespace suggest
