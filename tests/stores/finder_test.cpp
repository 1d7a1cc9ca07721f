#include <gtest/gtest.h>

#include "stores/finder.hpp"
#include "stores/fixture.hpp"
#include "stores/pictures.hpp"
#include "support/fixture_pc.hpp"
#include "support/temporary.hpp"

namespace {

using testsupport::writeTestFile;

std::vector<testsupport::ExpectedGame> found(const stores::Findings& findings) {
    std::vector<testsupport::ExpectedGame> games;
    for (const stores::FoundGame& game : findings.games) {
        games.push_back({game.store, game.storeID, game.name, game.folder, game.executable});
    }
    return games;
}

std::vector<testsupport::ExpectedLibrary> libraries(const stores::Findings& findings) {
    std::vector<testsupport::ExpectedLibrary> result;
    for (const stores::Library& library : findings.libraries) result.push_back({library.store, library.directory, library.games});
    return result;
}

const stores::FoundGame* byName(const stores::Findings& findings, std::string_view name) {
    for (const stores::FoundGame& game : findings.games) {
        if (game.name == name) return &game;
    }
    return nullptr;
}

}  // namespace

namespace testsupport {
bool operator==(const ExpectedGame& a, const ExpectedGame& b) {
    return std::tie(a.store, a.storeID, a.name, a.folder, a.executable) ==
           std::tie(b.store, b.storeID, b.name, b.folder, b.executable);
}
bool operator==(const ExpectedLibrary& a, const ExpectedLibrary& b) {
    return std::tie(a.store, a.directory, a.games) == std::tie(b.store, b.directory, b.games);
}
void PrintTo(const ExpectedGame& g, std::ostream* out) {
    *out << "{" << g.store << ", " << g.storeID << ", " << g.name << ", " << g.folder << ", " << g.executable << "}";
}
void PrintTo(const ExpectedLibrary& l, std::ostream* out) { *out << "{" << l.store << ", " << l.directory << ", " << l.games << "}"; }
}  // namespace testsupport

namespace {

class FixturePC : public testing::Test {
protected:
    testsupport::TemporaryDirectory root;
    stores::FixtureSystem system{root.path()};

    void SetUp() override { testsupport::makeFixturePC(system, "http://pictures.test"); }
};

TEST_F(FixturePC, FindsEveryLibraryAndGameAndNothingElse) {
    const stores::Findings findings = stores::Find(system);
    EXPECT_EQ(found(findings), testsupport::fixtureGames(system));
    EXPECT_EQ(libraries(findings), testsupport::fixtureLibraries(system));
    EXPECT_EQ(findings.notes, std::vector<std::string>{testsupport::fixtureNote(system)});

    // What the suggestions take from the records beyond names and executables.
    const stores::FoundGame* moss = byName(findings, "Moss Orchard");
    ASSERT_NE(moss, nullptr);
    EXPECT_EQ(moss->source(), "Steam app 629730");
    EXPECT_EQ(byName(findings, "Hollow Tower")->identifierFile, "goggame-1207658924.info");
    EXPECT_EQ(byName(findings, "Hollow Tower")->source(), "GOG record");
}

// Every store's covers, best first: the copies the stores keep on the PC with the web address of each, then the
// web addresses alone.
TEST_F(FixturePC, FindsTheCoversThatTheStoresKeep) {
    const stores::Findings findings = stores::Find(system);
    for (const auto& [name, covers] : testsupport::fixtureCovers("http://pictures.test")) {
        const stores::FoundGame* game = byName(findings, name);
        ASSERT_NE(game, nullptr) << name;
        EXPECT_EQ(game->covers, covers) << name;
        // Each copy is a file of its store's picture folder.
        for (const stores::Cover& cover : game->covers) {
            if (cover.local.empty()) continue;
            auto bytes = stores::ReadPicture(system, cover.local);
            ASSERT_TRUE(bytes) << cover.local << ": " << bytes.error().message();
            EXPECT_TRUE(bytes->has_value()) << cover.local;
        }
    }
}

// A reference names a file of a store's picture folder or nothing: no way out of the folder, on any system.
TEST_F(FixturePC, PictureReferencesStayInsideTheStoresPictureFolders) {
    const std::string steam = system.path("C:\\Program Files (x86)\\Steam");
    EXPECT_EQ(stores::PicturePath(system, "steam/librarycache/220/header.jpg").value(),
              steam + "/appcache/librarycache/220/header.jpg");
    EXPECT_EQ(stores::PicturePath(system, "steam/grid/39734273/629730p.png").value(),
              steam + "/userdata/39734273/config/grid/629730p.png");
    EXPECT_EQ(stores::PicturePath(system, "xbox/E/Games/Xbox/Ember Tales/Content/EmberTales.exe").value(),
              system.path("E:\\Games\\Xbox\\Ember Tales\\Content\\EmberTales.exe"));
    const std::string_view refused[] = {
        "steam/librarycache/../config/loginusers.vdf",
        "steam/librarycache/220/../../appinfo.vdf",
        "steam/librarycache/./220/header.jpg",
        "steam/librarycache//220/header.jpg",
        "steam/librarycache/220\\..\\..\\appinfo.vdf",
        "steam/librarycache/C:/Windows/win.ini",
        "steam/librarycache/220/header.jpg:stream",
        "steam/librarycache/220/header.jpg.",
        "steam/librarycache/220/header.jpg ",
        "steam/librarycache/CON",
        "steam/librarycache/220/nul.jpg",
        "steam/librarycache/",
        "steam/librarycache/220/header\x01.jpg",
        "steam/grid/39734273/../../../config/loginusers.vdf",
        "steam/grid/39734273/sub/629730p.png",
        "steam/grid/player/629730p.png",
        "steam/userdata/39734273/config/grid/629730p.png",
        "steam/config/loginusers.vdf",
        "gog/webcache/../storage/galaxy-2.0.db",
        "gog/storage/galaxy-2.0.db",
        "xbox/E/../C/.GamingRoot",
        "xbox/E/.GamingRoot",
        "xbox/E/XboxGames/Forest Run",  // the game's folder itself
        "xbox/E/Other/Game/file.png",   // no folder that .GamingRoot lists
        "xbox/C/XboxGames/Game/file.png",  // a drive whose .GamingRoot does not read
        "xbox/e/XboxGames/Forest Run/Content/Logo480.scale-100.png",
        "epic/anything",
        "/etc/passwd",
        "",
    };
    for (std::string_view reference : refused) {
        EXPECT_FALSE(stores::PicturePath(system, reference).has_value()) << reference;
        EXPECT_FALSE(stores::ReadPicture(system, reference).has_value()) << reference;
    }
    // A folder is no picture; a file that is not there reads as nothing.
    EXPECT_FALSE(stores::ReadPicture(system, "steam/librarycache/220").has_value());
    EXPECT_EQ(stores::ReadPicture(system, "steam/librarycache/220/gone.jpg").value(), std::nullopt);
}

// Each unreadable record is skipped with a note; every other store is still found.
TEST_F(FixturePC, UnreadableRecordsAreNotedAndSkipped) {
    const auto at = [&](std::string_view windows) { return system.path(windows); };
    const std::string steam = at("C:\\Program Files (x86)\\Steam");
    const std::string roaming = system.folder(stores::Folder::RoamingAppData);
    const std::string data = system.folder(stores::Folder::ProgramData);
    struct broken {
        std::string file;
        std::string content;
        std::vector<std::string> lost;  // the games no longer found
        std::string note;
    };
    const broken cases[] = {
        {steam + "/steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLib",
         {"Underworld Run"}, "Steam: " + steam + "/steamapps/libraryfolders.vdf could not be read (unclosed string from line 5)"},
        {steam + "/steamapps/appmanifest_629730.acf", "\"AppState\"\n{\n\t\"appid\" \"629730\"\n", {"Moss Orchard"},
         "Steam: " + steam + "/steamapps/appmanifest_629730.acf could not be read (missing } at the end)"},
        {at("D:\\GOG Games\\Hollow Tower\\goggame-1207658924.info"), "{\"gameId\": ", {},
         "GOG: " + at("D:\\GOG Games\\Hollow Tower\\goggame-1207658924.info") + " could not be read ("},
        {data + "/Epic/EpicGamesLauncher/Data/Manifests/4D4F3B.item", "{\"AppName\": ", {"Fjord Runner"},
         "Epic: " + data + "/Epic/EpicGamesLauncher/Data/Manifests/4D4F3B.item could not be read ("},
        {at("C:\\Program Files\\EA Games\\Star Rally\\__Installer\\installerdata.xml"), "<DiPManifest><gameTitles>",
         {"Star Rally"}, "EA: " + at("C:\\Program Files\\EA Games\\Star Rally\\__Installer\\installerdata.xml") +
                            " could not be read (unclosed element gameTitles)"},
        {at("E:\\.GamingRoot"), std::string("RGBX\x02\0\0\0X\0b\0", 12), {"Forest Run & Friends", "Ember Tales"},
         "Xbox: " + at("E:\\.GamingRoot") + " could not be read (cut short in folder 1 of 2)"},
        {roaming + "/itch/apps/pixel-pilgrim/.itch/receipt.json.gz", std::string("\x1f\x8b\x08\0garbage", 11), {"Pixel Pilgrim"},
         "itch: " + roaming + "/itch/apps/pixel-pilgrim/.itch/receipt.json.gz could not be read ("},
        {at("C:\\Amazon Games\\Library\\Quarry Quest\\fuel.json"), "{\"Main\": 3}", {},
         "Amazon: " + at("C:\\Amazon Games\\Library\\Quarry Quest\\fuel.json") + " could not be read (no Main)"},
        {system.folder(stores::Folder::Profile) + "/.config/legendary/installed.json", "[]", {"Fiddle Head"},
         "legendary: " + system.folder(stores::Folder::Profile) + "/.config/legendary/installed.json could not be read (not an object)"},
    };
    const size_t all = testsupport::fixtureGames(system).size();
    for (const broken& c : cases) {
        const std::string kept = testsupport::readTestFile(c.file);
        writeTestFile(c.file, c.content);
        const stores::Findings findings = stores::Find(system);
        writeTestFile(c.file, kept);
        EXPECT_EQ(findings.games.size(), all - c.lost.size()) << c.file;
        for (const std::string& name : c.lost) EXPECT_EQ(byName(findings, name), nullptr) << c.file;
        ASSERT_EQ(findings.notes.size(), 2u) << c.file;
        EXPECT_TRUE(findings.notes[1].starts_with(c.note) || findings.notes[0].starts_with(c.note))
            << findings.notes[0] << "\n" << findings.notes[1];
    }
}

TEST_F(FixturePC, RegistryValuesOfTheWrongTypeAndMissingFoldersAreNoted) {
    // The Steam path as a number: noted, and the Steam folder found where Windows puts it.
    system.set(stores::Hive::CurrentUser, stores::View::Native, "Software\\Valve\\Steam", "SteamPath",
               stores::RegistryValue::Number(7));
    // A library on a drive that is gone; a GOG game uninstalled since.
    writeTestFile(system.path("C:\\Program Files (x86)\\Steam\\config\\libraryfolders.vdf"),
                  "\"libraryfolders\" { \"1\" { \"path\" \"G:\\\\Gone\" } }");
    system.set(stores::Hive::LocalMachine, stores::View::Wow32, "SOFTWARE\\GOG.com\\Games\\1", "path",
               stores::RegistryValue::Text("D:\\GOG Games\\Uninstalled"));
    const stores::Findings findings = stores::Find(system);
    EXPECT_EQ(findings.notes, (std::vector<std::string>{
                                  "Steam: the registry value HKCU\\Software\\Valve\\Steam\\SteamPath is not text",
                                  "Steam: the library " + system.path("G:\\Gone") + " was not found",
                                  testsupport::fixtureNote(system)}));
    EXPECT_NE(byName(findings, "Moss Orchard"), nullptr);
    EXPECT_EQ(byName(findings, "Signal Tower"), nullptr);  // its library was only in the replaced list
    EXPECT_EQ(findings.games.size(), testsupport::fixtureGames(system).size() - 1);
}

TEST(Finder, AnEmptyPCHasNothing) {
    testsupport::TemporaryDirectory root;
    testsupport::makeDirectories(root.file("C"));
    stores::FixtureSystem system(root.path());
    const stores::Findings findings = stores::Find(system);
    EXPECT_TRUE(findings.games.empty());
    EXPECT_TRUE(findings.libraries.empty());
    EXPECT_TRUE(findings.notes.empty());
}

#ifndef _WIN32
TEST(Finder, ThisSystemFindsNothingAndSaysSo) {
    const stores::Findings findings = stores::Find(*stores::NewSystem());
    EXPECT_TRUE(findings.games.empty());
    EXPECT_EQ(findings.notes,
              std::vector<std::string>{"Store libraries are found on Windows only: this system keeps no store records."});
}
#endif

}  // namespace
