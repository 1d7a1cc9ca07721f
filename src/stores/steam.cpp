// Steam: the Steam folder from the registry, its library list, and each library's app manifests.

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "base/text.hpp"
#include "stores/keyvalues.hpp"
#include "stores/records.hpp"
#include "stores/search.hpp"

namespace stores {
namespace {

// Finds the Steam folder, gathers the library folders from up to three record files, and turns
// each library's app manifests into games. The three readers work on bytes alone and return a
// failure for a record they cannot use; findSteam runs them through search.record, which notes
// that failure and lets the search go on with the other records. Games are collected in a local
// list first, so that addSteamCovers can fill in their covers before they are handed to the
// search.
constexpr std::string_view store = "Steam";
constexpr std::string_view redistributablesApp = "228980";

// A folder name that stays one element below steamapps/common.
bool plainName(std::string_view name) {
    // The manifest's installdir is appended to a path, so separators, a colon and the dot names
    // are refused: "..\\other" would otherwise lead out of steamapps/common, and an empty name
    // would mean common itself.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace

// Tries the current user's value, then the machine's 32-bit view, then Program Files (x86). A
// recorded path counts only if it is a directory now, so a stale value falls through to the next
// source.
std::string findSteamFolder(const System& system, Search* search) {
    // A registry value of another type is noted when searching.
    const auto text = [&](Hive hive, View view, std::string_view key, std::string_view name) -> std::optional<std::string> {
        // With a search the lookup goes through it and a value of another type leaves a note;
        // without one the same value is silently treated as missing.
        if (search != nullptr) return search->text(store, hive, view, key, name);
        auto value = system.value(hive, view, key, name);
        if (!value || value->type != RegistryValue::Type::Text) return std::nullopt;
        return std::move(value->text);
    };
    if (auto recorded = text(Hive::CurrentUser, View::Native, "Software\\Valve\\Steam", "SteamPath")) {
        if (std::string path = system.path(*recorded); system.isDirectory(path)) return path;
    }
    if (auto recorded = text(Hive::LocalMachine, View::Wow32, "SOFTWARE\\Valve\\Steam", "InstallPath")) {
        if (std::string path = system.path(*recorded); system.isDirectory(path)) return path;
    }
    const std::string programs = system.folder(Folder::ProgramFilesX86);
    if (programs.empty()) return "";
    std::string path = inFolder(programs, "Steam");
    return system.isDirectory(path) ? path : "";
}

base::Result<std::vector<std::string>> readSteamLibraryFolders(std::string_view vdf) {
    auto root = parseKeyValues(vdf);
    if (!root) return std::unexpected(root.error());
    const KeyValue* folders = root->find("libraryfolders");
    if (folders == nullptr || !folders->object) return base::fail("no libraryfolders");
    std::vector<std::string> paths;
    for (const KeyValue& entry : folders->children) {
        if (entry.object) {
            // Only a "mounted" text of exactly "0" drops a library; an entry with any other text
            // there is kept if it has a path.
            if (entry.text("mounted") == "0") continue;
            if (std::string_view path = entry.text("path"); !path.empty()) paths.emplace_back(path);
        } else if (allDigits(entry.key) && !entry.value.empty()) {
            paths.push_back(entry.value);  // the older form: the path straight under the number
        }
    }
    return paths;
}

base::Result<std::vector<std::string>> readSteamConfigFolders(std::string_view vdf) {
    auto root = parseKeyValues(vdf);
    if (!root) return std::unexpected(root.error());
    const KeyValue* steam = root->find("InstallConfigStore");
    // Walks down one key at a time, and a missing level leaves the pointer null for the remaining
    // steps. The result is then an empty list rather than a failure, so no note is left.
    for (std::string_view name : {"Software", "Valve", "Steam"}) steam = steam != nullptr ? steam->find(name) : nullptr;
    std::vector<std::string> paths;
    if (steam == nullptr) return paths;
    for (const KeyValue& entry : steam->children) {
        // The prefix is 18 characters long, and the size test asks for at least one more:
        // "BaseInstallFolder_1" passes, the bare prefix does not.
        if (!entry.object && entry.key.size() > 18 && base::equalsNoCase(entry.key.substr(0, 18), "BaseInstallFolder_")) {
            paths.push_back(entry.value);
        }
    }
    return paths;
}

base::Result<SteamApp> readSteamAppManifest(std::string_view acf) {
    auto root = parseKeyValues(acf);
    if (!root) return std::unexpected(root.error());
    const KeyValue* state = root->find("AppState");
    if (state == nullptr || !state->object) return base::fail("no AppState");
    SteamApp app;
    app.appID = state->text("appid");
    if (!allDigits(app.appID)) return base::fail("no app id");
    app.name = state->text("name");
    if (app.name.empty()) {
        if (const KeyValue* user = state->find("UserConfig")) app.name = user->text("name");
    }
    app.installDir = state->text("installdir");
    const std::string_view flags = state->text("StateFlags");
    unsigned long long value = 0;
    // The flags are a sum of bits: "6" is 4 + 2 and counts as installed, "1026" is 1024 + 2 and
    // does not. Missing or non-numeric flags fail to parse and leave the app not installed.
    if (std::from_chars(flags.data(), flags.data() + flags.size(), value).ec == std::errc{}) {
        app.installed = (value & 4) != 0;
    }
    return app;
}

void findSteam(Search& search) {
    const System& system = search.system;
    const std::string steam = findSteamFolder(system, &search);
    if (steam.empty()) return;

    // The Steam folder is always a library; the lists add the others, each once.
    std::vector<std::string> libraries{steam};
    // Compares libraries by folded path, so one listed in several files or in another letter case
    // is scanned once, under the spelling met first.
    std::unordered_set<std::string> known{folded(steam)};
    const auto addLibraries = [&](const std::string& file, auto reader) {
        auto paths = search.record(store, file, reader);
        if (!paths) return;
        for (const std::string& recorded : *paths) {
            std::string path = system.path(recorded);
            if (!path.empty() && known.insert(folded(path)).second) libraries.push_back(std::move(path));
        }
    };
    addLibraries(inFolder(steam, "steamapps/libraryfolders.vdf"), readSteamLibraryFolders);
    addLibraries(inFolder(steam, "config/libraryfolders.vdf"), readSteamLibraryFolders);
    addLibraries(inFolder(steam, "config/config.vdf"), readSteamConfigFolders);

    std::vector<FoundGame> games;
    for (const std::string& library : libraries) {
        const std::string steamapps = inFolder(library, "steamapps");
        auto entries = search.list(store, steamapps);
        if (!entries) {
            // The listing gives nothing both for a missing steamapps and for a failure. The extra
            // note is for a library folder that is itself gone, such as one on an unplugged drive;
            // a library without steamapps passes silently.
            if (!system.isDirectory(library)) search.note(store, "the library " + library + " was not found");
            continue;
        }
        for (const base::DirectoryEntry& entry : *entries) {
            if (entry.kind == base::EntryKind::Directory) continue;
            // Folding serves the comparison only; the file is opened by its name as listed.
            const std::string name = folded(entry.name);
            if (!name.starts_with("appmanifest_") || !name.ends_with(".acf")) continue;
            auto app = search.record(store, inFolder(steamapps, entry.name), readSteamAppManifest);
            if (!app || !app->installed || app->appID == redistributablesApp || !plainName(app->installDir)) continue;
            // A soundtrack lives under steamapps/music instead, so it has no folder here.
            const std::string folder = inFolder(steamapps, "common/" + app->installDir);
            if (!system.isDirectory(folder)) continue;
            games.push_back(FoundGame{std::string(store), app->appID, app->name, folder, "", "", {}, steamapps + "/common/*"});
        }
    }
    // Must come before the loop below, which moves the games out of the list.
    addSteamCovers(search, steam, games);
    for (FoundGame& game : games) search.add(std::move(game));
}

}  // namespace stores
