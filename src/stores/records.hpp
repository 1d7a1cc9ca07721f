#pragma once
// The stores' record files, each read from its bytes alone. Paths come back as the record writes them; a record
// that cannot be read gives a failure, never a crash.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"

namespace stores {

// Steam: libraryfolders.vdf in its current or older form (library paths; unmounted ones left out), config.vdf's
// BaseInstallFolder_N, and one appmanifest_<id>.acf.
base::Result<std::vector<std::string>> readSteamLibraryFolders(std::string_view vdf);
base::Result<std::vector<std::string>> readSteamConfigFolders(std::string_view vdf);
struct SteamApp {
    std::string appID;
    std::string name;
    std::string installDir;
    bool installed = false;  // bit 4 of StateFlags
};
base::Result<SteamApp> readSteamAppManifest(std::string_view acf);
// config\loginusers.vdf: the account number of the user marked most recent (else of the latest login), the
// folder name of that user's userdata; "" when there is none.
base::Result<std::string> readSteamMostRecentUser(std::string_view vdf);
// appcache\appinfo.vdf, read in parts: for each app asked for, the library art files that its store data names,
// relative to the app's folder in appcache\librarycache (the same as to its folder on Steam's picture servers).
struct SteamAppArt {
    std::vector<std::string> capsules;  // the portrait cover: the language's, then English's; larger first
    std::vector<std::string> headers;   // the wide header, the same way
};
base::Result<std::map<std::string, SteamAppArt>> readSteamAppInfo(base::Reader& reader,
                                                                  const std::set<std::string>& apps,
                                                                  std::string_view language);

// GOG: goggame-<id>.info. `executable` is the primary play task's (else the first file task's) path.
struct GogInfo {
    std::string gameID;
    std::string rootGameID;
    std::string name;
    std::string executable;
    bool playable = false;  // has play tasks
};
base::Result<GogInfo> readGogInfo(std::string_view json);

// Epic: one Manifests\*.item, and LauncherInstalled.dat.
struct EpicItem {
    std::string appName;
    std::string name;
    std::string location;
    std::string executable;
    std::string skipped;  // why it is no game to list ("an add-on", "incomplete", ...), or ""
};
base::Result<EpicItem> readEpicItem(std::string_view json);
struct EpicInstall {
    std::string appName;
    std::string location;
};
base::Result<std::vector<EpicInstall>> readEpicLauncherInstalled(std::string_view json);

// EA: __Installer\installerdata.xml in either shape, UTF-8 or UTF-16.
struct EaManifest {
    std::string name;
    std::string executable;  // the bracketed install-folder prefix dropped
};
base::Result<EaManifest> readEaInstallerData(std::string_view bytes);

// Xbox and Microsoft Store: a drive's .GamingRoot, and a game's MicrosoftGame.config or appxmanifest.xml.
base::Result<std::vector<std::string>> readGamingRoot(std::string_view bytes);
struct XboxLogo {
    std::string file;  // as the manifest names it, relative to its folder: the files carry scale qualifiers
    int size = 0;      // its nominal edge in pixels
};
struct XboxManifest {
    std::string name;        // "" when the manifest names it by a resource only
    std::string executable;  // relative to the manifest's folder
    std::string storeID;
    std::vector<XboxLogo> logos;  // the square logos, larger first
};
base::Result<XboxManifest> readMicrosoftGameConfig(std::string_view bytes);
base::Result<XboxManifest> readAppxManifest(std::string_view bytes);

// itch: .itch\receipt.json.gz, and a developer's .itch.toml (the "play" action's path, or "").
struct ItchReceipt {
    std::string gameID;
    std::string title;
    std::string classification;
    std::string coverURL;
    std::string stillCoverURL;  // the still picture of a cover that may be animated
};
base::Result<ItchReceipt> readItchReceipt(std::string_view gzipped);
std::string readItchToml(std::string_view text);

// Amazon: fuel.json's Main.Command.
base::Result<std::string> readFuelCommand(std::string_view json);

// legendary and Heroic: installed.json (legendary's object keyed by app, or Heroic's GOG list). DLC left out.
struct InstalledApp {
    std::string appName;
    std::string title;
    std::string location;
    std::string executable;
};
base::Result<std::vector<InstalledApp>> readLegendaryInstalled(std::string_view json);
base::Result<std::vector<InstalledApp>> readHeroicGogInstalled(std::string_view json);
// legendary's metadata\<app>.json: the addresses of its key images, the portrait covers first.
base::Result<std::vector<std::string>> readLegendaryMetadata(std::string_view json);
// Heroic's store_cache\*_library.json: per app name, its cover addresses (art_square, the tall one, first).
base::Result<std::map<std::string, std::vector<std::string>>> readHeroicLibrary(std::string_view json);

// A recorded executable relative to its game folder: "\" as "/", cleaned; "" when it leaves the folder or is absolute.
std::string relativeFile(std::string_view recorded);

}  // namespace stores
