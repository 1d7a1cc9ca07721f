// GOG: Galaxy's registry keys, offline installers' uninstall entries, and the goggame-<id>.info in each folder.

#include <algorithm>
#include <unordered_set>

#include "base/text.hpp"
#include "stores/pictures.hpp"
#include "stores/records.hpp"
#include "stores/search.hpp"
#include "stores/text.hpp"

namespace stores {
namespace {

constexpr std::string_view store = "GOG";

// A member that is a number or a text of digits, as text.
std::string jsonID(const nlohmann::json& object, std::string_view name) {
    auto found = object.find(name);
    if (found == object.end()) return "";
    // dump() writes an integer as plain digits, so 42 and "42" give the same text and compare
    // equal as identifiers. A fraction or null gives "".
    if (found->is_number_unsigned() || found->is_number_integer()) return found->dump();
    if (found->is_string()) return found->get<std::string>();
    return "";
}

// "Dir\Dir\game.exe" with the working folder written twice: once.
std::string withoutRepeatedFolder(std::string path, std::string_view workingDir) {
    const std::string folder = relativeFile(workingDir);
    // Removes one copy and its slash: with the working folder "bin", "bin/bin/game.exe" loses 4
    // characters and becomes "bin/game.exe". A single "bin/" stays. The path must already use "/",
    // which relativeFile sees to.
    if (!folder.empty() && path.starts_with(folder + "/" + folder + "/")) path.erase(0, folder.size() + 1);
    return path;
}

// The executable as a path relative to the game's folder, whether recorded relative or whole.
std::string relativeTo(const System& system, const std::string& folder, std::string_view recorded) {
    // An empty result from system.path marks a recorded path that is not whole; it is then read as
    // relative.
    if (const std::string whole = system.path(recorded); !whole.empty()) {
        const std::string prefix = folded(folder) + "/";
        // Folded text makes the test ignore case, and the cut keeps the original spelling: in
        // "C:/Games/Foo", "c:/games/foo/bin/Game.exe" gives "bin/Game.exe". A whole path outside
        // the folder gives "".
        return folded(whole).starts_with(prefix) ? whole.substr(prefix.size()) : "";
    }
    return relativeFile(recorded);
}

// GOG Galaxy's web cache keeps each product's pictures in <user>/gog/<product>/ under the names they have on
// GOG's picture server: the vertical cover, then the square icon. A name of 64 hexadecimal digits and the crop
// is that server's file name.
constexpr std::string_view pictureServer = "https://images.gog-statics.com/";

// Appends to the covers of games whose identifiers are final, since the cache's folders are named
// by them.
void addGalaxyCovers(Search& search, std::vector<FoundGame>& games) {
    const std::string data = search.system.folder(Folder::ProgramData);
    if (data.empty() || games.empty()) return;
    const std::string cache = inFolder(data, "GOG.com/Galaxy/webcache");
    auto users = search.list(store, cache);
    if (!users) return;
    for (FoundGame& game : games) {
        // The identifier becomes part of a path below, so one with anything but digits is passed
        // over.
        if (!allDigits(game.storeID)) continue;
        // The crop is the outer loop, so that the vertical covers of all users come before the
        // first square icon, which keeps the list best first.
        for (std::string_view crop : {"_glx_vertical_cover.", "_glx_square_icon_v2."}) {
            for (const base::DirectoryEntry& user : *users) {
                if (user.kind != base::EntryKind::Directory) continue;
                const std::string relative = user.name + "/gog/" + game.storeID;
                auto files = search.list(store, inFolder(cache, relative));
                if (!files) continue;
                for (const base::DirectoryEntry& file : *files) {
                    const std::string name = folded(file.name);
                    const size_t at = name.find(crop);
                    if (file.kind == base::EntryKind::Directory || at == std::string::npos || !plainRelative(file.name)) continue;
                    // With at == 64, exactly 64 characters stand before the crop, and npos says
                    // that all are hexadecimal digits. A name such as
                    // "cover_glx_vertical_cover.webp", where at is 5, still gives a local copy but
                    // no web address.
                    const bool served = at == 64 && name.substr(0, 64).find_first_not_of("0123456789abcdef") == std::string::npos;
                    game.covers.push_back({gogCacheReference(relative + "/" + file.name),
                                           served ? std::string(pictureServer) + file.name : ""});
                }
            }
        }
    }
}

}  // namespace

// Fails on text that does not parse or is not an object. A record without a list of play tasks is
// still a success, with playable left false, and findGog passes over it.
base::Result<GogInfo> readGogInfo(std::string_view json) {
    auto parsed = parseJson(json);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) return base::fail("not an object");
    GogInfo info;
    info.gameID = jsonID(*parsed, "gameId");
    info.rootGameID = jsonID(*parsed, "rootGameId");
    info.name = jsonText(*parsed, "name");
    auto tasks = parsed->find("playTasks");
    if (tasks == parsed->end() || !tasks->is_array()) return info;
    // Points into parsed, which must therefore live until the executable is read from it.
    const nlohmann::json* chosen = nullptr;
    for (const nlohmann::json& task : *tasks) {
        if (!task.is_object()) continue;
        // Set before the task's type is looked at: a game with tasks but no file task is playable
        // and has no executable.
        info.playable = true;
        if (jsonText(task, "type") != "FileTask" || jsonText(task, "path").empty()) continue;
        // The first primary file task ends the search; without one, the first file task stands.
        // For plain A, primary B and primary C, chosen is A, then B.
        if (jsonFlag(task, "isPrimary")) {
            chosen = &task;
            break;
        }
        if (chosen == nullptr) chosen = &task;
    }
    if (chosen != nullptr) {
        info.executable = withoutRepeatedFolder(relativeFile(jsonText(*chosen, "path")), jsonText(*chosen, "workingDir"));
    }
    return info;
}

// Gathers candidates from Galaxy's keys and then from the installers' entries, corrects each by
// the record in its folder, adds covers, and hands them to the Search.
void findGog(Search& search) {
    const System& system = search.system;
    std::vector<FoundGame> games;
    std::unordered_set<std::string> folders;  // folded
    // Asking also marks the folder as taken, so this test comes last, after the reasons to drop a
    // record.
    const auto known = [&](const std::string& folder) { return !folders.insert(folded(folder)).second; };
    const std::string gamesKey = "SOFTWARE\\GOG.com\\Games";
    for (const std::string& id : system.subkeys(Hive::LocalMachine, View::Wow32, gamesKey)) {
        const std::string key = gamesKey + "\\" + id;
        // A DLC's key names the game it depends on.
        if (auto dependsOn = search.text(store, Hive::LocalMachine, View::Wow32, key, "dependsOn"); dependsOn && !dependsOn->empty()) {
            // Leaves before known() sees the path; a DLC in its base game's folder would otherwise
            // claim it and shut the game out.
            continue;
        }
        auto recordedPath = search.text(store, Hive::LocalMachine, View::Wow32, key, "path");
        const std::string folder = recordedPath ? system.path(*recordedPath) : "";
        if (folder.empty() || known(folder)) continue;
        FoundGame game{std::string(store), id, search.text(store, Hive::LocalMachine, View::Wow32, key, "gameName").value_or(""),
                       folder, "", "", {}, ""};
        if (auto exe = search.text(store, Hive::LocalMachine, View::Wow32, key, "exe")) game.executable = relativeTo(system, folder, *exe);
        games.push_back(std::move(game));
    }
    // Offline installers leave "<id>_is1" uninstall entries.
    for (const UninstallEntry& entry : search.uninstallEntries()) {
        // "1234_is1" less its last 4 characters is "1234". ends_with is tested first, so the
        // length is at least 4 and the subtraction cannot wrap; "_is1" alone leaves "", which
        // allDigits refuses.
        if (!entry.key.ends_with("_is1") || !allDigits(entry.key.substr(0, entry.key.size() - 4)) ||
            !base::equalsNoCase(entry.publisher, "GOG.com") || entry.installLocation.empty() || known(entry.installLocation)) {
            continue;
        }
        games.push_back(FoundGame{std::string(store), entry.key.substr(0, entry.key.size() - 4), entry.displayName,
                                  entry.installLocation, "", "", {}, ""});
    }
    // The folder's own record names the base game and its play task.
    std::vector<FoundGame> found;
    for (FoundGame& game : games) {
        auto entries = search.list(store, game.folder);
        // A folder that cannot be listed drops the game, while one without a fitting record keeps
        // what the registry said.
        if (!entries) continue;
        for (const base::DirectoryEntry& entry : *entries) {
            const std::string name = folded(entry.name);
            if (entry.kind == base::EntryKind::Directory || !name.starts_with("goggame-") || !name.ends_with(".info")) continue;
            auto info = search.record(store, inFolder(game.folder, entry.name), readGogInfo);
            // A DLC's record can lie beside the game's: gameID 2 with rootGameID 1 is passed over,
            // while 1 with 1, or with no root, is taken.
            if (!info || !info->playable || (info->gameID != info->rootGameID && !info->rootGameID.empty())) continue;
            // An empty member leaves the registry's value in place.
            if (!info->name.empty()) game.name = info->name;
            if (!info->executable.empty()) game.executable = info->executable;
            if (!info->gameID.empty()) game.storeID = info->gameID;
            game.identifierFile = entry.name;
            break;
        }
        found.push_back(std::move(game));
    }
    // Must follow the loop above, which may replace storeID, and precede add, which takes the
    // games away.
    addGalaxyCovers(search, found);
    for (FoundGame& game : found) search.add(std::move(game));
}

}  // namespace stores
