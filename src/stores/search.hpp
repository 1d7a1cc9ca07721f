#pragma once
// One search of a PC, shared by the store readers (one file each): what they found and the notes they left.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "stores/finder.hpp"

namespace stores {

struct UninstallEntry {
    std::string key;  // the entry's key name ("1207658924_is1")
    std::string displayName;
    std::string installLocation;  // this system's path, or ""
    std::string publisher;
    std::string uninstallString;
};

class Search {
public:
    explicit Search(const System& system) : system(system), folders(system) {}

    // Adds a game unless another record found its folder already; a system folder, or one inside the Windows
    // folder, is left out with a note.
    void add(FoundGame game);
    // A record that could not be read: "<store>: <text>". Past limits::finderNotes they are only counted.
    void note(std::string_view store, std::string text);

    // A record's bytes; nothing when it does not exist. A failure is noted.
    std::optional<std::string> read(std::string_view store, const std::string& path);
    // A record read with `reader` (bytes to a base::Result); nothing when the file does not exist. A record that
    // cannot be read or parsed is noted.
    template <class Reader>
    auto record(std::string_view store, const std::string& path, Reader reader)
        -> std::optional<typename decltype(reader(std::string_view()))::value_type> {
        auto content = read(store, path);
        if (!content) return std::nullopt;
        auto parsed = reader(*content);
        if (!parsed) {
            unreadable(store, path, parsed.error());
            return std::nullopt;
        }
        return std::move(*parsed);
    }
    // Notes a record that could not be read: "<path> could not be read (<why>)", or "<path> is too large (<which
    // limit>)" for one past a limit.
    void unreadable(std::string_view store, const std::string& path, const base::Error& error);
    // A named folder's entries; nothing when it does not exist. A failure is noted.
    std::optional<std::vector<base::DirectoryEntry>> list(std::string_view store, const std::string& path);
    // A registry text; nothing when missing. A value of another type is noted.
    std::optional<std::string> text(std::string_view store, Hive hive, View view, std::string_view key,
                                    std::string_view name);
    // The uninstall entries of both hives in both views, read once.
    const std::vector<UninstallEntry>& uninstallEntries();
    // The directory specification that scans a game folder: its parent with "*", or the folder itself where the
    // parent is a drive's root or a system folder.
    std::string libraryOf(const std::string& folder);

    Findings finish();

    const System& system;
    const SystemFolders folders;

private:
    std::vector<FoundGame> games_;
    std::unordered_set<std::string> folders_;  // the games' folders, folded
    std::vector<std::string> notes_;
    size_t notesLeftOut_ = 0;
    std::optional<std::vector<UninstallEntry>> uninstall_;
};

void findSteam(Search& search);
void findGog(Search& search);
void findEpic(Search& search);
void findEa(Search& search);
void findUbisoft(Search& search);
void findXbox(Search& search);
void findItch(Search& search);
void findAmazon(Search& search);
void findLegendary(Search& search);

// The Steam folder: the registry's, else where Windows puts it; "" when there is none. Values of another type are
// noted in `search`, when given.
std::string findSteamFolder(const System& system, Search* search);

// Steam's art for the games found in the Steam folder `steam`, into their covers.
void addSteamCovers(Search& search, const std::string& steam, std::vector<FoundGame>& games);

// "<folder>/<relative>" with the relative part cleaned.
std::string inFolder(const std::string& folder, std::string_view relative);
// True for a non-empty text of decimal digits.
bool allDigits(std::string_view text);
// The last element of a path.
std::string folderName(const std::string& folder);

}  // namespace stores
