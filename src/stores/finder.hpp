#pragma once
// The library finder: reads, when asked, what each store recorded on this PC about its libraries and games.
// It reads only the stores' named record files and lists only their named folders; it changes nothing.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.hpp"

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

// The folders of a PC that hold no game of their own: drive roots, the Windows folder, the program folders, the
// profiles' folder, the user's profile and its known folders. None is a library or an installation.
class SystemFolders {
public:
    SystemFolders() = default;
    explicit SystemFolders(const System& system);
    // Whether `path` (this system's form) is one of them.
    bool isSystemFolder(std::string_view path) const;
    // Whether `path` is the Windows folder or lies inside it.
    bool inWindows(std::string_view path) const;

private:
    std::vector<std::string> folders_;  // folded
    std::string windows_;               // folded; "" when the system has none
};

struct Findings {
    std::vector<Library> libraries;  // those holding games, in the stores' order
    std::vector<FoundGame> games;    // one per folder
    // Records that could not be read, each "<store>: <what> (<why>)"; past limits::finderNotes, one more that
    // counts the rest.
    std::vector<std::string> notes;
    SystemFolders systemFolders;
};

Findings Find(const System& system);

// The findings of a PC, searched once and shared until a record file or a folder the search read changes, or
// limits::findingsAge passes. One search runs at a time: callers meanwhile wait for it and share its findings.
class FindingsCache {
public:
    explicit FindingsCache(std::shared_ptr<const System> system,
                           std::chrono::steady_clock::duration maximumAge = base::limits::findingsAge);
    FindingsCache(const FindingsCache&) = delete;
    FindingsCache& operator=(const FindingsCache&) = delete;
    std::shared_ptr<const Findings> get();

private:
    struct seenPath {
        std::string path;
        base::PathStatus status;
    };
    std::mutex mutex_;
    const std::shared_ptr<const System> system_;
    const std::chrono::steady_clock::duration maximumAge_;
    std::shared_ptr<const Findings> findings_;
    std::vector<seenPath> seen_;  // every file and folder the search looked at, as it was then
    std::chrono::steady_clock::time_point searched_;
};

// The picture addresses of a Steam app by the usual names, best first (the library cover first).
std::vector<std::string> steamPictures(std::string_view appID);
// The address of a file in a Steam app's folder on Steam's picture servers.
std::string steamPicture(std::string_view appID, std::string_view file);
// Scheme and host of the Steam pictures; tests point them at a local server, and "" restores the built-in one.
void setSteamPictureBaseForTesting(std::string base);

}  // namespace stores
