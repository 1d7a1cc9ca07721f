#pragma once
// A PC with a library of every store: the records and game folders of Steam (three libraries), GOG, Epic, EA,
// Ubisoft, Xbox, itch, Amazon, legendary and Heroic, with the records a finder must skip beside them.

#include <string>
#include <string_view>
#include <vector>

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
// hold. The itch game's cover is `pictureBase` + "/pixel-pilgrim.png".
std::vector<RegistryEntry> writeFixturePC(const stores::System& system, std::string_view pictureBase);

std::vector<ExpectedGame> fixtureGames(const stores::System& system);
std::vector<ExpectedLibrary> fixtureLibraries(const stores::System& system);
// The one record the finder cannot read there: a .GamingRoot with a corrupt count.
std::string fixtureNote(const stores::System& system);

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
