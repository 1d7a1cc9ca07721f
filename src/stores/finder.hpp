#pragma once
// The library finder: reads, when asked, what each store recorded on this PC about its libraries and games.
// It reads only the stores' named record files and lists only their named folders; it changes nothing.

#include <string>
#include <vector>

#include "stores/system.hpp"

namespace stores {

// A picture of a game: the reference of its store's copy on this PC (pictures.hpp) and its web address; either
// may be "".
struct Cover {
    std::string local;
    std::string web;
    bool operator==(const Cover&) const = default;
};

struct FoundGame {
    std::string store;           // "Steam", "GOG", "Epic", "EA", "Ubisoft", "Xbox", "itch", "Amazon", ...
    std::string storeID;         // the store's own identifier of the game, where it records one
    std::string name;
    std::string folder;          // this system's path of the game's folder
    std::string executable;      // relative to the folder, "/" between elements; "" when the record names none
    std::string identifierFile;  // the store's per-game record in the folder that only this game has, or ""
    std::vector<Cover> covers;   // the pictures that the records keep, give or imply, best first
    std::string library;         // the directory specification that scans the folder

    // Where a suggestion made from it came from: "Steam app 629730", "GOG record".
    std::string source() const;
};

struct Library {
    std::string store;      // one store, or several joined with ", " when they share the directory
    std::string directory;  // a directory specification, "*" for a folder of games
    int games = 0;
};

struct Findings {
    std::vector<Library> libraries;  // those holding games, in the stores' order
    std::vector<FoundGame> games;    // one per folder
    std::vector<std::string> notes;  // records that could not be read, each "<store>: <what> (<why>)"
};

Findings Find(const System& system);

// The picture addresses of a Steam app by the usual names, best first (the library cover first).
std::vector<std::string> steamPictures(std::string_view appID);
// The address of a file in a Steam app's folder on Steam's picture servers.
std::string steamPicture(std::string_view appID, std::string_view file);
// Scheme and host of the Steam pictures; tests point them at a local server, and "" restores the built-in one.
void setSteamPictureBaseForTesting(std::string base);

}  // namespace stores
