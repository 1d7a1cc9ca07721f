// legendary and Heroic, which install Epic and GOG games without the stores' own clients: their installed.json.

#include "stores/records.hpp"
#include "stores/search.hpp"
#include "stores/text.hpp"

namespace stores {
namespace {

// Shared by both readers, since title, install path and executable have the same names in both
// formats; only the app name differs, so the caller passes it. An executable that is absolute or
// leaves the game folder becomes "".
InstalledApp installedApp(const nlohmann::json& entry, std::string appName) {
    return InstalledApp{std::move(appName), jsonText(entry, "title"), jsonText(entry, "install_path"),
                        relativeFile(jsonText(entry, "executable"))};
}

}  // namespace

base::Result<std::vector<InstalledApp>> readLegendaryInstalled(std::string_view json) {
    auto parsed = parseJson(json);
    if (!parsed) return std::unexpected(parsed.error());
    // Only an object's iterators have a key(), which the loop below relies on.
    if (!parsed->is_object()) return base::fail("not an object");
    std::vector<InstalledApp> apps;
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        if (!it->is_object() || jsonFlag(*it, "is_dlc")) continue;
        std::string name = jsonText(*it, "app_name");
        // Without an app_name, the entry's own key in the file serves as the name.
        apps.push_back(installedApp(*it, name.empty() ? it.key() : std::move(name)));
    }
    return apps;
}

base::Result<std::vector<InstalledApp>> readHeroicGogInstalled(std::string_view json) {
    auto parsed = parseJson(json);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) return base::fail("not an object");
    auto list = parsed->find("installed");
    if (list == parsed->end() || !list->is_array()) return base::fail("no installed list");
    std::vector<InstalledApp> apps;
    for (const nlohmann::json& entry : *list) {
        if (entry.is_object() && !jsonFlag(entry, "is_dlc")) apps.push_back(installedApp(entry, jsonText(entry, "appName")));
    }
    return apps;
}

// Goes through the record files in turn; a missing or unreadable one does not stop the others.
// search.add() drops a game whose folder is already known, so the order of the table decides: a
// game in both programs' lists stays under "legendary".
void findLegendary(Search& search) {
    const System& system = search.system;
    const std::string profile = system.folder(Folder::Profile);
    const std::string roaming = system.folder(Folder::RoamingAppData);
    struct source {
        std::string_view store;
        std::string file;
        base::Result<std::vector<InstalledApp>> (*reader)(std::string_view);
    };
    // With an empty folder, inFolder() would give a path from the root, such as "/heroic/...", so
    // the file is left empty instead.
    const source sources[] = {
        {"legendary", profile.empty() ? "" : inFolder(profile, ".config/legendary/installed.json"), readLegendaryInstalled},
        {"Heroic", roaming.empty() ? "" : inFolder(roaming, "heroic/legendaryConfig/legendary/installed.json"),
         readLegendaryInstalled},
        {"Heroic", roaming.empty() ? "" : inFolder(roaming, "heroic/gog_store/installed.json"), readHeroicGogInstalled},
    };
    for (const source& from : sources) {
        auto apps = search.record(from.store, from.file, from.reader);
        if (!apps) continue;
        for (InstalledApp& app : *apps) {
            // The executable stays relative to the game folder, while the location becomes this
            // system's path.
            search.add(FoundGame{std::string(from.store), app.appName, app.title, system.path(app.location),
                                 app.executable, "", {}, ""});
        }
    }
}

}  // namespace stores
