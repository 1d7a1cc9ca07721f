// legendary and Heroic, which install Epic and GOG games without the stores' own clients: their installed.json,
// and the cover addresses they keep (legendary's metadata, Heroic's library caches).

#include <algorithm>
#include <map>

#include "stores/pictures.hpp"
#include "stores/records.hpp"
#include "stores/search.hpp"
#include "stores/text.hpp"

namespace stores {
namespace {

// Shared by both installed.json readers. The app name comes in separately because they find it
// under different keys.
InstalledApp installedApp(const nlohmann::json& entry, std::string appName) {
    return InstalledApp{std::move(appName), jsonText(entry, "title"), jsonText(entry, "install_path"),
                        relativeFile(jsonText(entry, "executable"))};
}

// An app name that is one plain file name.
bool plainFile(std::string_view name) { return plainRelative(name) && name.find('/') == std::string_view::npos; }

}  // namespace

// Missing metadata or images give an empty list, not an error: the game then simply has no
// addresses from here. Only text that can't be parsed or is no object fails.
base::Result<std::vector<std::string>> readLegendaryMetadata(std::string_view json) {
    auto parsed = parseJson(json);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) return base::fail("not an object");
    auto metadata = parsed->find("metadata");
    std::vector<std::string> addresses;
    if (metadata == parsed->end() || !metadata->is_object()) return addresses;
    auto images = metadata->find("keyImages");
    if (images == metadata->end() || !images->is_array()) return addresses;
    // The portrait box art first, then the store's tall pictures, then the wide box.
    for (std::string_view type : {"DieselGameBoxTall", "OfferImageTall", "DieselStoreFrontTall", "DieselGameBox"}) {
        // The whole list is gone through once per type, so the result follows the order of
        // preference and not the file's: a DieselGameBox listed before a DieselGameBoxTall still
        // comes out after it. Images of other types are left out.
        for (const nlohmann::json& image : *images) {
            if (!image.is_object() || jsonText(image, "type") != type) continue;
            if (std::string url = jsonText(image, "url"); !url.empty()) addresses.push_back(std::move(url));
        }
    }
    return addresses;
}

// Maps each app name to its cover addresses, which findLegendary looks up by the name from
// installed.json.
base::Result<std::map<std::string, std::vector<std::string>>> readHeroicLibrary(std::string_view json) {
    auto parsed = parseJson(json);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) return base::fail("not an object");
    auto list = parsed->find("library");
    // "games" is tried only when "library" is absent; a "library" that is no array is an error.
    if (list == parsed->end()) list = parsed->find("games");
    if (list == parsed->end() || !list->is_array()) return base::fail("no library");
    std::map<std::string, std::vector<std::string>> covers;
    for (const nlohmann::json& entry : *list) {
        if (!entry.is_object()) continue;
        const std::string app = jsonText(entry, "app_name");
        // The first entry of an app wins, even if it has no pictures; a later duplicate is not
        // merged into it.
        if (app.empty() || covers.contains(app)) continue;
        auto& addresses = covers[app];
        // The order here is kept in the game's covers, so art_square comes before art_cover.
        for (std::string_view art : {"art_square", "art_cover"}) {
            if (std::string url = jsonText(entry, art); !url.empty()) addresses.push_back(std::move(url));
        }
    }
    return covers;
}

// Reads an object with one member per app, unlike Heroic's GOG file, which keeps an array. Members
// that are no objects and add-ons marked is_dlc are skipped without failing the rest.
base::Result<std::vector<InstalledApp>> readLegendaryInstalled(std::string_view json) {
    auto parsed = parseJson(json);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) return base::fail("not an object");
    std::vector<InstalledApp> apps;
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        if (!it->is_object() || jsonFlag(*it, "is_dlc")) continue;
        std::string name = jsonText(*it, "app_name");
        // The member's own key stands in when the entry has no app_name, which is why the loop
        // uses iterators.
        apps.push_back(installedApp(*it, name.empty() ? it.key() : std::move(name)));
    }
    return apps;
}

// The apps are an array under "installed", and the name is spelled appName. An array element has
// no key to fall back on, so an entry without a name is still listed, with what jsonText gives for
// it.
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

// Goes through the sources in turn: installed.json gives the games, then metadata and library
// cache add covers. Both of these are optional, and a failure in either costs only pictures, not
// the game.
void findLegendary(Search& search) {
    const System& system = search.system;
    const std::string profile = system.folder(Folder::Profile);
    const std::string roaming = system.folder(Folder::RoamingAppData);
    struct source {
        std::string_view store;
        std::string file;
        // Both readers give the same list type, so one loop can serve every source.
        base::Result<std::vector<InstalledApp>> (*reader)(std::string_view);
        std::string metadata;  // the folder of its apps' metadata, or ""
        std::string library;   // its library cache, or ""
    };
    // An unknown folder gives "" and not a path that starts at the relative part. The steps below
    // test for "" before they use the metadata folder or the library cache.
    const auto under = [](const std::string& folder, std::string_view relative) {
        return folder.empty() ? std::string() : inFolder(folder, relative);
    };
    const source sources[] = {
        {"legendary", under(profile, ".config/legendary/installed.json"), readLegendaryInstalled,
         under(profile, ".config/legendary/metadata"), ""},
        {"Heroic", under(roaming, "heroic/legendaryConfig/legendary/installed.json"), readLegendaryInstalled,
         under(roaming, "heroic/legendaryConfig/legendary/metadata"), under(roaming, "heroic/store_cache/legendary_library.json")},
        {"Heroic", under(roaming, "heroic/gog_store/installed.json"), readHeroicGogInstalled, "",
         under(roaming, "heroic/store_cache/gog_library.json")},
    };
    for (const source& from : sources) {
        auto apps = search.record(from.store, from.file, from.reader);
        // Leaves before the library cache is read, as there would be no game to give its covers
        // to.
        if (!apps || apps->empty()) continue;
        std::map<std::string, std::vector<std::string>> library;
        if (!from.library.empty()) {
            if (auto read = search.record(from.store, from.library, readHeroicLibrary)) library = std::move(*read);
        }
        for (InstalledApp& app : *apps) {
            FoundGame game{std::string(from.store), app.appName, app.title, system.path(app.location), app.executable, "", {}, ""};
            std::vector<std::string> addresses;
            // The app name comes from a file and becomes a file name here, so one such as
            // "../other" must not lead out of the metadata folder. A game with such a name is
            // still added, without these covers. A name abc gives abc.json.
            if (!from.metadata.empty() && plainFile(app.appName)) {
                if (auto read = search.record(from.store, inFolder(from.metadata, app.appName + ".json"), readLegendaryMetadata)) {
                    addresses = std::move(*read);
                }
            }
            // Added after the metadata's addresses, so those keep precedence. They are copied,
            // leaving the map whole should the same app name occur again.
            if (auto cached = library.find(app.appName); cached != library.end()) {
                addresses.insert(addresses.end(), cached->second.begin(), cached->second.end());
            }
            // An address may be in both the metadata and the library cache. The first occurrence
            // keeps its place and later ones are dropped, so the order of preference survives.
            for (std::string& address : addresses) {
                Cover cover{"", std::move(address)};
                const bool known = std::find(game.covers.begin(), game.covers.end(), cover) != game.covers.end();
                if (!known) game.covers.push_back(std::move(cover));
            }
            search.add(std::move(game));
        }
    }
}

}  // namespace stores
