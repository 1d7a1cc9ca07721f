#pragma once
// A PC with a library of every store: the records and game folders of Steam (three libraries), GOG, Epic, EA,
// Ubisoft, Xbox, itch, Amazon, legendary and Heroic, with the records a finder must skip beside them.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "stores/finder.hpp"
#include "stores/fixture.hpp"
#include "stores/system.hpp"

namespace testsupport {

struct RegistryEntry {
    stores::Hive hive;
    stores::View view;
    std::string key;
    std::string name;
    stores::RegistryValue value;
};

// What the finder must find, with the system's paths.
struct ExpectedGame {
    std::string store;
    std::string storeID;
    std::string name;
    std::string folder;
    std::string executable;
};
struct ExpectedLibrary {
    std::string store;
    std::string directory;
    int games;
};

// Writes the PC's files onto the drives and known folders that `system` shows, and returns the registry it must
// hold. The web's covers are at `pictureBase` (the itch game's still cover is `pictureBase` + "/pixel-pilgrim.png").
// The stores keep covers of their own: the Steam user's grid art and the library cache in both layouts with
// appinfo.vdf naming files (one of them missing), a GOG Galaxy web cache of WebP covers, an Xbox logo's scale
// variants, and a JPEG named .png.
std::vector<RegistryEntry> writeFixturePC(const stores::System& system, std::string_view pictureBase);

std::vector<ExpectedGame> fixtureGames(const stores::System& system);
std::vector<ExpectedLibrary> fixtureLibraries(const stores::System& system);
// The covers the finder must find, by game name, with the Steam pictures at their built-in address.
std::vector<std::pair<std::string, std::vector<stores::Cover>>> fixtureCovers(std::string_view pictureBase);
// The one record the finder cannot read there: a .GamingRoot with a corrupt count.
std::string fixtureNote(const stores::System& system);

// Steam's appinfo.vdf in one of its forms (27, 28, or 29 with its string table), entries of binary key-values.
class AppInfoWriter {
public:
    explicit AppInfoWriter(int version = 29);
    // One app's entry with its common/library_assets_full/library_capsule images: size -> language -> file.
    void app(std::uint32_t id, std::string_view name,
             const std::map<std::string, std::map<std::string, std::string>>& capsule);
    std::string bytes() const;

private:
    static std::string u32(std::uint32_t value);
    std::string key(std::string_view name);
    void begin(std::string& data, std::string_view name);
    void text(std::string& data, std::string_view name, std::string_view value);
    void value(std::string& data, std::string_view name, std::uint32_t number);

    int version_;
    std::string entries_;
    std::vector<std::string> strings_;
};

// A PC with one Steam library of `games` installed games ("Game 1" to "Game N"), each with its portrait library art
// in the cache on drive C (600 x 900 JPEGs; odd games in the flat layout, even ones in the per-app layout that
// appinfo.vdf names): for the benchmark of a first start from the PC's own pictures. The directory
// specification that scans the library is returned.
std::string makeSteamPC(stores::FixtureSystem& system, int games);

// What a new user's first hour on Windows meets, written onto the fixture PC after it: Morrowind and Oblivion as
// Steam installs them (with capitals the catalogue does not have), Hollow Knight, records whose names carry ™, ®
// or Japanese, a hand-made folder of games (D:\Games) to be typed without "\*", folders that hold no game
// (Steamworks Shared is the fixture's; Xbox's GameSave), and a game whose only executable is "game.exe". Returns
// the registry values it adds.
std::vector<RegistryEntry> writeFirstHourPC(const stores::System& system);
// The name of its game in Japanese, as the Steam record gives it.
inline constexpr const char* firstHourJapaneseName = "OKAMI HD / \u5927\u795E \u7D76\u666F\u7248";
std::vector<ExpectedGame> firstHourGames(const stores::System& system);
std::vector<ExpectedLibrary> firstHourLibraries(const stores::System& system);

// Writes the PC under the fixture system's root (drives C, D and E) and fills its registry.
void makeFixturePC(stores::FixtureSystem& system, std::string_view pictureBase);

}  // namespace testsupport
