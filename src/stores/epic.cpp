// Epic Games: the launcher's manifests (Manifests\*.item), else its list of installations.

#include "base/text.hpp"
#include "stores/records.hpp"
#include "stores/search.hpp"
#include "stores/text.hpp"

namespace stores {
namespace {

constexpr std::string_view store = "Epic";

// A value that is not an array counts as holding nothing, and elements that are not strings are
// passed over, so odd types in a manifest read as if they were absent.
bool holds(const nlohmann::json& list, std::string_view text) {
    if (!list.is_array()) return false;
    for (const nlohmann::json& item : list) {
        if (item.is_string() && item.get<std::string>() == text) return true;
    }
    return false;
}

bool anyStartsWith(const nlohmann::json& list, std::string_view prefix) {
    if (!list.is_array()) return false;
    for (const nlohmann::json& item : list) {
        if (item.is_string() && item.get<std::string>().starts_with(prefix)) return true;
    }
    return false;
}

// A missing name gives a reference to one shared null value, so callers can go straight to
// is_array() without a check of their own. A found member is a reference into the object, which
// must outlive it.
const nlohmann::json& member(const nlohmann::json& object, std::string_view name) {
    static const nlohmann::json none;
    auto found = object.find(name);
    return found == object.end() ? none : *found;
}

}  // namespace

// Text that does not parse, or is not an object, is an error. A readable manifest of something
// other than a game is still a result, with the reason in skipped, which findEpic tests.
base::Result<EpicItem> readEpicItem(std::string_view json) {
    auto parsed = parseJson(json);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) return base::fail("not an object");
    EpicItem item;
    item.appName = jsonText(*parsed, "AppName");
    item.name = jsonText(*parsed, "DisplayName");
    item.location = jsonText(*parsed, "InstallLocation");
    item.executable = jsonText(*parsed, "LaunchExecutable");
    const nlohmann::json& categories = member(*parsed, "AppCategories");
    // The first matching reason wins. Categories "games" and "addons" give an add-on; with
    // "addons/launchable" as well, the item passes that test and, thanks to "games", counts as a
    // game.
    if (jsonFlag(*parsed, "bIsIncompleteInstall")) {
        item.skipped = "an incomplete installation";
    } else if (holds(categories, "plugins") || holds(categories, "plugins/engine") ||
               anyStartsWith(member(*parsed, "CompatibleApps"), "UE_") || item.appName.starts_with("UE_")) {
        item.skipped = "an engine plugin";
    } else if (holds(categories, "addons") && !holds(categories, "addons/launchable")) {
        item.skipped = "an add-on";
    } else if (!holds(categories, "games")) {
        item.skipped = "not a game";
    }
    return item;
}

base::Result<std::vector<EpicInstall>> readEpicLauncherInstalled(std::string_view json) {
    auto parsed = parseJson(json);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) return base::fail("not an object");
    const nlohmann::json& list = member(*parsed, "InstallationList");
    if (!list.is_array()) return base::fail("no InstallationList");
    std::vector<EpicInstall> installs;
    for (const nlohmann::json& entry : list) {
        if (!entry.is_object()) continue;
        EpicInstall install{jsonText(entry, "AppName"), jsonText(entry, "InstallLocation")};
        // An entry without a location gives no folder to look for, and the UE_ prefix marks engine
        // items here as it does in readEpicItem.
        if (!install.location.empty() && !install.appName.starts_with("UE_")) installs.push_back(std::move(install));
    }
    return installs;
}

void findEpic(Search& search) {
    const System& system = search.system;
    const std::string data = system.folder(Folder::ProgramData);
    if (data.empty()) return;
    const std::string manifests = inFolder(data, "Epic/EpicGamesLauncher/Data/Manifests");
    // A manifests folder that can be listed settles the matter even when it yields no game: the
    // return after the loop keeps the launcher's list for a folder that is absent or cannot be
    // listed.
    if (auto entries = search.list(store, manifests)) {
        for (const base::DirectoryEntry& entry : *entries) {
            if (entry.kind == base::EntryKind::Directory || !folded(entry.name).ends_with(".item")) continue;
            auto item = search.record(store, inFolder(manifests, entry.name), readEpicItem);
            if (!item || !item->skipped.empty()) continue;
            // The last field, the library, stays empty so that Search::add derives it from the
            // folder.
            search.add(FoundGame{std::string(store), item->appName, item->name, system.path(item->location),
                                 relativeFile(item->executable), "", {}, ""});
        }
        return;
    }
    // Without manifests, the launcher's own list: folders and app names only.
    auto installs = search.record(store, inFolder(data, "Epic/UnrealEngineLauncher/LauncherInstalled.dat"),
                                  readEpicLauncherInstalled);
    if (!installs) return;
    for (const EpicInstall& install : *installs) {
        // This list gives no display name, so Search::add names the game after its folder.
        search.add(FoundGame{std::string(store), install.appName, "", system.path(install.location), "", "", {}, ""});
    }
}

}  // namespace stores
