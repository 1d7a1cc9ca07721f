/*
 * Collects what the store readers find and turns it into one list of games, libraries and notes.
 * Find makes one Search, runs the readers over it in turn, and finish moves the result out. The
 * readers share that Search's games, taken folders, notes and cached uninstall entries, so what an
 * earlier reader adds affects the later ones. SystemFolders stands between a record and the list:
 * a drive root, a known folder or a place inside Windows becomes a note and not a game. Folders
 * are compared in folded form, while the paths handed out keep their own spelling.
 */
#include "stores/finder.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_set>

#include "base/path.hpp"
#include "base/text.hpp"
#include "stores/records.hpp"
#include "stores/search.hpp"

#ifndef MARROWLUME_STEAM_PICTURE_BASE
#define MARROWLUME_STEAM_PICTURE_BASE "https://shared.steamstatic.com"
#endif

namespace stores {
namespace {

// Guards the override with a mutex, so that one thread may replace it while another builds
// addresses.
class pictureBase {
public:
    // Returns a copy made under the lock; a reference could be read while set() replaces the text.
    std::string get() {
        std::lock_guard lock(mutex_);
        return base_.empty() ? MARROWLUME_STEAM_PICTURE_BASE : base_;
    }
    void set(std::string base) {
        std::lock_guard lock(mutex_);
        base_ = std::move(base);
    }

private:
    std::mutex mutex_;
    std::string base_;
};

pictureBase& steamPictureBase() {
    static pictureBase base;
    return base;
}

const char* const uninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

constexpr Folder systemFolderKinds[] = {
    Folder::ProgramFiles, Folder::ProgramFilesX86, Folder::ProgramData, Folder::LocalAppData, Folder::RoamingAppData,
    Folder::Profile,      Folder::Windows,         Folder::UserProfiles, Folder::Public,      Folder::Desktop,
    Folder::Documents,    Folder::Downloads,       Folder::Music,        Folder::Pictures,    Folder::Videos,
    Folder::SavedGames,
};

}  // namespace

// Folds the paths once, so that a check folds just the path it is given. A folder the system lacks
// comes as "" and is not stored.
SystemFolders::SystemFolders(const System& system) {
    for (const std::string& drive : system.fixedDrives()) folders_.push_back(folded(drive));
    for (Folder kind : systemFolderKinds) {
        const std::string path = system.folder(kind);
        if (path.empty()) continue;
        folders_.push_back(folded(path));
        if (kind == Folder::LocalAppData) folders_.push_back(folded(base::joinPath(path, "..")));  // AppData itself
        if (kind == Folder::Windows) windows_ = folded(path);
    }
}

bool SystemFolders::isSystemFolder(std::string_view path) const {
    // "X:" alone is a drive's root, on a drive that is not fixed too.
    if (path.size() == 2 && path[1] == ':') return true;
    // Whole paths are compared: "C:/Program Files" matches, a game's folder below it does not.
    const std::string key = folded(path);
    return std::find(folders_.begin(), folders_.end(), key) != folders_.end();
}

bool SystemFolders::inWindows(std::string_view path) const {
    // An empty windows_ is a prefix of any path, so "/games" would count as inside it.
    if (windows_.empty()) return false;
    const std::string key = folded(path);
    // The slash must follow the prefix: with "c:/windows", "c:/windows/temp" is inside and
    // "c:/windowsold" is not.
    return key == windows_ || (key.size() > windows_.size() && key.starts_with(windows_) && key[windows_.size()] == '/');
}

// A Steam game without an identifier takes the general form, "Steam record".
std::string FoundGame::source() const {
    if (store == "Steam" && !storeID.empty()) return "Steam app " + storeID;
    return store + " record";
}

std::string steamPicture(std::string_view appID, std::string_view file) {
    return steamPictureBase().get() + "/store_item_assets/steam/apps/" + std::string(appID) + "/" + std::string(file);
}

std::vector<std::string> steamPictures(std::string_view appID) {
    std::vector<std::string> addresses;
    for (std::string_view file : {"library_600x900_2x.jpg", "library_600x900.jpg", "header.jpg", "capsule_616x353.jpg"}) {
        addresses.push_back(steamPicture(appID, file));
    }
    return addresses;
}

void setSteamPictureBaseForTesting(std::string base) { steamPictureBase().set(std::move(base)); }

std::string inFolder(const std::string& folder, std::string_view relative) { return base::joinPath(folder, relative); }

// Empty text is false, so a caller may use a passing text as an identifier without a further
// check.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string folderName(const std::string& folder) { return std::string(base::lastElement(folder)); }

void Search::add(FoundGame game) {
    // Records outlive uninstalled games: only folders that are there count.
    if (game.folder.empty() || !system.isDirectory(game.folder)) return;
    // The refused folder is not entered in folders_, so a second record naming it leaves a note of
    // its own.
    if (folders.isSystemFolder(game.folder) || folders.inWindows(game.folder)) {
        note(game.store, "a record names " + game.folder + ", a system folder: it is left out");
        return;
    }
    // The first record of a folder wins. A later one, from any store and in any case of letters,
    // is dropped without a note, along with its name and covers.
    if (!folders_.insert(folded(game.folder)).second) return;
    if (game.name.empty()) game.name = folderName(game.folder);
    // Readers that leave the library empty, as findGog does, get it from the folder's parent.
    if (game.library.empty()) game.library = libraryOf(game.folder);
    games_.push_back(std::move(game));
}

void Search::note(std::string_view store, std::string text) {
    // Counting instead of storing bounds the list however many records fail; finish writes the
    // count as the closing line.
    if (notes_.size() >= base::limits::finderNotes) {
        ++notesLeftOut_;
        return;
    }
    notes_.push_back(std::string(store) + ": " + text);
}

// An empty path gives nullopt in silence, and so does an empty optional inside a successful
// result. A failed read gives nullopt too, but leaves a note.
std::optional<std::string> Search::read(std::string_view store, const std::string& path) {
    if (path.empty()) return std::nullopt;
    auto content = system.readFile(path);
    if (!content) {
        unreadable(store, path, content.error());
        return std::nullopt;
    }
    return std::move(*content);
}

void Search::unreadable(std::string_view store, const std::string& path, const base::Error& error) {
    note(store, path + (error.isTooLarge() ? " is too large (" : " could not be read (") + error.message() + ")");
}

std::optional<std::vector<base::DirectoryEntry>> Search::list(std::string_view store, const std::string& path) {
    // Tested first, so that a store's absent folder is passed over silently and a note means that
    // listing an existing one failed.
    if (path.empty() || !system.isDirectory(path)) return std::nullopt;
    auto entries = system.list(path);
    if (!entries) {
        note(store, path + " could not be listed (" + entries.error().message() + ")");
        return std::nullopt;
    }
    return std::move(*entries);
}

std::optional<std::string> Search::text(std::string_view store, Hive hive, View view, std::string_view key,
                                        std::string_view name) {
    // A missing value is silent and one of another type is noted; both return nullopt. An empty
    // text is still a value, which callers test themselves.
    auto value = system.value(hive, view, key, name);
    if (!value) return std::nullopt;
    if (value->type != RegistryValue::Type::Text) {
        note(store, fmt::format("the registry value {}\\{}\\{} is not text", hive == Hive::LocalMachine ? "HKLM" : "HKCU",
                                key, name));
        return std::nullopt;
    }
    return std::move(value->text);
}

// Reads the registry on the first call and keeps the list for later readers. The reference points
// into this Search and must not outlive it.
const std::vector<UninstallEntry>& Search::uninstallEntries() {
    if (uninstall_) return *uninstall_;
    // Filled in place below; a list that stays empty still counts as read.
    uninstall_.emplace();
    // The key is the bare subkey name, without hive or view: the same name and folder in HKLM and
    // HKCU gives one entry, HKLM's, which is read first. The same name with another folder stays
    // separate.
    std::unordered_set<std::string> seen;  // key and folded location
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        for (View view : {View::Native, View::Wow32}) {
            for (const std::string& name : system.subkeys(hive, view, uninstallKey)) {
                const std::string key = std::string(uninstallKey) + "\\" + name;
                // Asks the system directly and not through text(), so that a value of another type
                // in some unrelated program's entry becomes "" without a note.
                const auto textOf = [&](std::string_view value) {
                    auto found = system.value(hive, view, key, value);
                    return found && found->type == RegistryValue::Type::Text ? found->text : std::string();
                };
                UninstallEntry entry{name, textOf("DisplayName"), system.path(textOf("InstallLocation")),
                                     textOf("Publisher"), textOf("UninstallString")};
                // HKCU's two views are one key on most systems: each entry once.
                if (seen.insert(entry.key + '\0' + folded(entry.installLocation)).second) {
                    uninstall_->push_back(std::move(entry));
                }
            }
        }
    }
    return *uninstall_;
}

std::string Search::libraryOf(const std::string& folder) {
    const std::string parent = base::joinPath(folder, "..");
    const bool plain = parent == "." || parent == "/" || parent.empty() || folded(folder) == folded(parent) ||
                       folders.isSystemFolder(parent);
    return plain ? folder : parent + "/*";
}

// Moves the games and notes out, so it must be the last call on a Search.
Findings Search::finish() {
    Findings findings;
    std::map<std::string, size_t> libraryIndex;  // by folded directory
    // Runs parallel to findings.libraries: one index names the same library in both, so they must
    // grow together.
    std::vector<std::vector<std::string>> libraryStores;
    for (const FoundGame& game : games_) {
        // The current size is the index a new library is about to get; a known one keeps its own.
        // Libraries A, B, A give 0, 1, 0.
        auto [entry, made] = libraryIndex.try_emplace(folded(game.library), findings.libraries.size());
        if (made) {
            findings.libraries.push_back(Library{"", game.library, 0});
            libraryStores.emplace_back();
        }
        auto& stores = libraryStores[entry->second];
        if (std::find(stores.begin(), stores.end(), game.store) == stores.end()) stores.push_back(game.store);
        ++findings.libraries[entry->second].games;
    }
    for (size_t i = 0; i < findings.libraries.size(); ++i) {
        for (const std::string& store : libraryStores[i]) {
            std::string& joined = findings.libraries[i].store;
            joined += (joined.empty() ? "" : ", ") + store;
        }
    }
    // Comes after the counting loop, which still reads games_.
    findings.games = std::move(games_);
    findings.notes = std::move(notes_);
    if (notesLeftOut_ > 0) findings.notes.push_back(fmt::format("… and {} more notes", notesLeftOut_));
    findings.systemFolders = folders;
    return findings;
}

Findings Find(const System& system) {
    Search search(system);
    if (std::string reason = system.unsupported(); !reason.empty()) {
        Findings findings;
        findings.notes.push_back(std::move(reason));
        return findings;
    }
    // This order sets the order of the games and libraries, and decides which store keeps a folder
    // that two of them record.
    findSteam(search);
    findGog(search);
    findEpic(search);
    findEa(search);
    findUbisoft(search);
    findXbox(search);
    findItch(search);
    findAmazon(search);
    findLegendary(search);
    return search.finish();
}

std::string relativeFile(std::string_view recorded) {
    std::string path(recorded);
    // Done before the cleaning, so that "..\x" is recognised as leaving the folder.
    std::replace(path.begin(), path.end(), '\\', '/');
    // Checked once clean ("" comes out as "."): "a/../c:x" is a drive path too.
    path = base::cleanPath(path);
    // "bin/../game.exe" has become "game.exe" and passes; "bin/../../x.exe" has become "../x.exe"
    // and is refused. The colon test catches "c:x" as well as "c:/x".
    if (path == "." || path == ".." || path.starts_with("../") || path.starts_with('/') ||
        (path.size() >= 2 && path[1] == ':')) {
        return "";
    }
    return path;
}

}  // namespace stores
