/*
 * Checks which executable is put first for a game folder and which files are refused as
 * identifiers. The table test describes folders in memory: a case becomes an installation and a
 * size lookup, and the head of the ranking is compared with the expected files. The fixture test
 * does the same with real files in a temporary directory, scanned without handing over the stores'
 * records. The remaining tests pin the two helpers for comparing names and for recognising shared
 * or changing files.
 */
#include <gtest/gtest.h>

#include <map>

#include "stores/finder.hpp"
#include "suggest/rank.hpp"
#include "support/fixture_pc.hpp"
#include "support/temporary.hpp"

namespace {

// A path relative to the game's folder, with forward slashes, and its size in bytes.
struct file {
    std::string path;
    std::int64_t size;
};

// The folder's name matters as much as the files, since it is the only hint of the game's name
// that the ranking gets here.
struct rankCase {
    std::string folder;
    std::vector<file> files;  // in the order the scan lists them
    std::vector<std::string> first;  // the right files, best first
};

// Fills in only the directory and the file list; nothing exists on the disk, so sizes have to come
// from sizes().
game::Installation installation(const rankCase& c) {
    game::Installation made;
    made.Directory = "C:/Games/" + c.folder;
    for (const file& f : c.files) made.Files.push_back(f.path);
    return made;
}

// The returned function holds a reference to the case, which must outlive it. A path that isn't
// listed gives -1, which can't be mistaken for an empty file.
suggest::FileSize sizes(const rankCase& c) {
    return [&c](const game::Installation&, std::string_view path) -> std::int64_t {
        for (const file& f : c.files) {
            if (f.path == path) return f.size;
        }
        return -1;
    };
}

// Divisions of it are whole: MB / 8 is 131072 bytes.
constexpr std::int64_t MB = 1 << 20;

// The cases where peers chose the wrong file: the wrong one present, larger, shallower or listed first.
TEST(RankExecutables, PublishedCasesPutTheRightFileFirst) {
    // Each entry defeats a simple rule. HexKeep.exe has 2 MB against Flixel.exe's 8, so the
    // largest file isn't right; NeedForSpeedHeatTrial.exe is both larger and listed first; for
    // Satisfactory the small file at the top must come before the 90 MB one below it.
    const rankCase cases[] = {
        {"Nauticrawl", {{"Nauticrawl_Data/globalgamemanagers", 9 * MB}, {"Nauticrawl.exe", MB / 2},
                        {"UnityCrashHandler64.exe", 2 * MB}, {"UnityPlayer.dll", 30 * MB}}, {"Nauticrawl.exe"}},
        {"Concentric Demo", {{"CN.exe", MB / 2}, {"CN_Data/level0", MB}, {"UnityCrashHandler64.exe", 2 * MB}},
         {"CN.exe"}},
        {"Ultra Hat Dimension", {{"UltraHatDimension.exe", 3 * MB}, {"vcredist_x86.exe", 6 * MB}},
         {"UltraHatDimension.exe"}},
        {"Skullshot", {{"DirectX/DXSETUP.exe", MB}, {"DirectX/dsetup.dll", MB}, {"skull.exe", 2 * MB}}, {"skull.exe"}},
        {"Hex Keep", {{"Flixel.exe", 8 * MB}, {"HexKeep.exe", 2 * MB}, {"lime.ndll", MB}}, {"HexKeep.exe"}},
        {"We Are Making Hats", {{"crashdumper/gpu.bat", 1000}, {"WaMHATG.exe", 4 * MB}}, {"WaMHATG.exe"}},
        {"Need for Speed Heat", {{"NeedForSpeedHeatTrial.exe", 300 * MB}, {"NeedForSpeedHeat.exe", 250 * MB}},
         {"NeedForSpeedHeat.exe"}},
        {"GarrysMod", {{"bin/studiomdl.exe", 3 * MB}, {"gmod.exe", MB / 2}}, {"gmod.exe"}},
        {"Satisfactory",
         {{"Engine/Binaries/Win64/CrashReportClient.exe", 20 * MB},
          {"Engine/Binaries/Win64/FactoryGameEGS-Win64-Shipping.exe", 90 * MB},
          {"Engine/Extras/Redist/en-us/UE4PrereqSetup_x64.exe", 40 * MB},
          {"FactoryGameEGS.exe", MB / 4}},
         {"FactoryGameEGS.exe", "Engine/Binaries/Win64/FactoryGameEGS-Win64-Shipping.exe"}},
        {"Moonfall", {{"Moonfall.console.exe", 60 * MB}, {"Moonfall.exe", 60 * MB}, {"Moonfall.pck", 200 * MB}},
         {"Moonfall.exe"}},
        {"Doki Drama-1.0-pc", {{"DokiDrama.exe", MB / 8}, {"lib/py3-windows-x86_64/python.exe", MB},
                               {"lib/py3-windows-x86_64/pythonw.exe", MB}, {"lib/py3-windows-x86_64/zsync.exe", 2 * MB}},
         {"DokiDrama.exe"}},
        {"lumen-win32-x64", {{"chrome_crashpad_handler.exe", 150 * MB}, {"Lumen.exe", 140 * MB}, {"ffmpeg.dll", MB}},
         {"Lumen.exe"}},
        {"Brass Hollow", {{"brass.exe", MB}, {"dxwebsetup.exe", 2 * MB}}, {"brass.exe"}},
        // A launcher that users sometimes want is lowered, not left out.
        {"The Witcher 2", {{"Launcher.exe", 2 * MB}, {"bin/witcher2.exe", 20 * MB}},
         {"bin/witcher2.exe", "Launcher.exe"}},
        {"Red Dead Redemption 2", {{"Launcher.exe", 2 * MB}, {"RDR2.exe", 90 * MB}}, {"RDR2.exe", "Launcher.exe"}},
        // Scripts only where no executable is left; nothing at all where everything is excluded.
        {"Old Script Game", {{"run.bat", 100}, {"unins000.exe", MB}}, {"run.bat"}},
        {"Steamworks Shared", {{"_CommonRedist/vcredist/2019/VC_redist.x64.exe", 20 * MB}}, {}},
    };
    for (const rankCase& c : cases) {
        const auto ranked = suggest::RankExecutables(installation(c), sizes(c));
        // Guards the range below, which would run past the end if fewer files were ranked than
        // expected. Files ranked after the expected ones aren't compared.
        ASSERT_GE(ranked.size(), c.first.size()) << c.folder;
        EXPECT_EQ(std::vector<std::string>(ranked.begin(), ranked.begin() + static_cast<long>(c.first.size())), c.first)
            << c.folder;
        // An empty expectation equals the empty head of any ranking, so the case where everything
        // is excluded needs a check of its own.
        if (c.first.empty()) {
            EXPECT_TRUE(ranked.empty()) << c.folder;
        }
    }
}

TEST(RankExecutables, NameKeysIgnoreCaseSignsAndBitness) {
    // Spaces and signs such as ™ vanish and capitals are lowered, so a folder's name and a file's
    // name can be compared.
    EXPECT_EQ(suggest::nameKey("Need for Speed™ Heat"), "needforspeedheat");
    EXPECT_EQ(suggest::nameKey("FactoryGame-Win64-Shipping"), "factorygame");
    EXPECT_EQ(suggest::nameKey("Game_x64"), "game");
    EXPECT_EQ(suggest::nameKey("Doom64"), "doom");
    // Dropping the bitness here would leave an empty key, so a name made up of nothing else keeps
    // it.
    EXPECT_EQ(suggest::nameKey("64"), "64");
}

// Each store's layout without its record: the files alone put the game's executable first.
TEST(RankExecutables, StoreLayoutsWithoutTheirRecords) {
    testsupport::TemporaryDirectory root;
    stores::FixtureSystem system(root.path());
    testsupport::makeFixturePC(system, "http://pictures.test");
    // The right files for fixture games that name no executable themselves. at() below throws for
    // a name missing here, so a new fixture game of that kind needs an entry.
    const std::map<std::string, std::string> expected = {
        {"Moss Orchard", "MossOrchard.exe"},   {"Underworld Run", "Underworld.exe"}, {"Signal Tower", "signal.exe"},
        {"Tide Breakers", "TideBreakers.exe"}, {"Marsh Lights", "MarshLights.exe"},
    };
    const auto sizes = suggest::fileSystemSizes();
    for (const testsupport::ExpectedGame& game : testsupport::fixtureGames(system)) {
        // Only this game's folder is scanned, which makes the front of All() its installation.
        auto scanned = game::NewCollection({game.folder});
        ASSERT_TRUE(scanned) << scanned.error().message();
        const auto ranked = suggest::RankExecutables(*(*scanned)->All().front(), sizes);
        const std::string right = game.executable.empty() ? expected.at(game.name) : game.executable;
        ASSERT_FALSE(ranked.empty()) << game.name;
        EXPECT_EQ(ranked.front(), right) << game.name;
    }
}

TEST(IdentifierFiles, SharedAndChangingFilesAreNoIdentifiers) {
    // Two kinds are refused: files that many games carry, such as engine libraries, crash handlers
    // and redistributables, which can't tell games apart, and files such as settings and logs,
    // which change with use.
    for (const char* file : {"UnityCrashHandler64.exe", "UnityPlayer.dll", "MonoBleedingEdge/EmbedRuntime/mono-2.0-bdwgc.dll",
                             "Engine/Binaries/Win64/CrashReportClient.exe", "steam_api64.dll", "unins000.dat",
                             "settings.ini", "logs/output.log", "_CommonRedist/DirectX/DXSETUP.exe", "__Installer/installerdata.xml"}) {
        EXPECT_TRUE(suggest::isSharedOrChanging(file)) << file;
    }
    // The counterpart: files that belong to one game are accepted, even where the name is common,
    // as with globalgamemanagers inside a game's own data folder.
    for (const char* file : {"Game.exe", "Game_Data/globalgamemanagers", "goggame-1207658924.info", "data/game.pak"}) {
        EXPECT_FALSE(suggest::isSharedOrChanging(file)) << file;
    }
}

}  // namespace
