/*
 * Runs the search for installed games over a made-up PC, a folder tree and registry values built
 * in a temporary directory, and compares the games, libraries and notes it returns with the lists
 * that the fixture support supplies. The other tests on that PC damage, add or remove a record and
 * then expect exactly that difference, or follow picture references and the shared cache of
 * findings on the same system. The helpers at the top reduce findings to the plain expected types,
 * whose comparison and printing are defined here as well. The last two tests do without the
 * made-up PC.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/limits.hpp"
#include "game/builtin.hpp"
#include "stores/finder.hpp"
#include "stores/fixture.hpp"
#include "stores/pictures.hpp"
#include "support/fixture_pc.hpp"
#include "support/temporary.hpp"

namespace {

using testsupport::writeTestFile;

// Keeps the order of the findings, so comparing the result with an expected list checks the order
// too. Covers and the identifier file are not carried over; they have checks of their own.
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

// Returns the first game of that name, or null, which the tests read as "not found". The pointer
// leads into the findings, so they must outlive it.
const stores::FoundGame* byName(const stores::Findings& findings, std::string_view name) {
    for (const stores::FoundGame& game : findings.games) {
        if (game.name == name) return &game;
    }
    return nullptr;
}

}  // namespace

namespace testsupport {
// These operators and printers must stand in the namespace of the types: std::vector's comparison
// and GoogleTest find them through their arguments, and would not find them in the unnamed
// namespace above.
bool operator==(const ExpectedGame& a, const ExpectedGame& b) {
    return std::tie(a.store, a.storeID, a.name, a.folder, a.executable) ==
           std::tie(b.store, b.storeID, b.name, b.folder, b.executable);
}
bool operator==(const ExpectedLibrary& a, const ExpectedLibrary& b) {
    return std::tie(a.store, a.directory, a.games) == std::tie(b.store, b.directory, b.games);
}
// Without this, GoogleTest would print a failed comparison as raw bytes instead of the fields.
void PrintTo(const ExpectedGame& g, std::ostream* out) {
    *out << "{" << g.store << ", " << g.storeID << ", " << g.name << ", " << g.folder << ", " << g.executable << "}";
}
void PrintTo(const ExpectedLibrary& l, std::ostream* out) { *out << "{" << l.store << ", " << l.directory << ", " << l.games << "}"; }
}  // namespace testsupport

namespace {

// GoogleTest makes a new object of this class for each test, so each starts from a freshly built
// PC and may overwrite its records without putting them back for the next test.
class FixturePC : public testing::Test {
protected:
    testsupport::TemporaryDirectory root;
    // Must be declared after root: members are initialized in the order of declaration, and this
    // one takes root's path. In reverse order of destruction, it also goes before the directory
    // does.
    stores::FixtureSystem system{root.path()};

    // The address is the base of the covers' web addresses, so the covers test has to pass the
    // same one to fixtureCovers.
    void SetUp() override { testsupport::makeFixturePC(system, "http://pictures.test"); }
};

TEST_F(FixturePC, FindsEveryLibraryAndGameAndNothingElse) {
    const stores::Findings findings = stores::Find(system);
    EXPECT_EQ(found(findings), testsupport::fixtureGames(system));
    EXPECT_EQ(libraries(findings), testsupport::fixtureLibraries(system));
    // Even the untouched PC gives one note. Tests below that break a single record therefore
    // expect two.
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
            // A cover without a local copy has a web address alone, so there is no file to read.
            if (cover.local.empty()) continue;
            auto bytes = stores::ReadPicture(system, cover.local);
            ASSERT_TRUE(bytes) << cover.local << ": " << bytes.error().message();
            // ReadPicture has three answers: an error for a refused reference, an empty optional
            // for a missing file, and the bytes. Here only the bytes will do.
            EXPECT_TRUE(bytes->has_value()) << cover.local;
        }
    }
}

// A reference names a file of a store's picture folder or nothing: no way out of the folder, on any system.
TEST_F(FixturePC, PictureReferencesStayInsideTheStoresPictureFolders) {
    // system.path turns a Windows path into its place under the temporary directory, so the
    // expected paths can be built on any system.
    const std::string steam = system.path("C:\\Program Files (x86)\\Steam");
    // A reference is not a path below the store's folder: steam/librarycache stands for
    // appcache/librarycache, steam/grid/39734273 for userdata/39734273/config/grid, and xbox/E for
    // drive E.
    EXPECT_EQ(stores::PicturePath(system, "steam/librarycache/220/header.jpg").value(),
              steam + "/appcache/librarycache/220/header.jpg");
    EXPECT_EQ(stores::PicturePath(system, "steam/grid/39734273/629730p.png").value(),
              steam + "/userdata/39734273/config/grid/629730p.png");
    EXPECT_EQ(stores::PicturePath(system, "xbox/E/Games/Xbox/Ember Tales/Content/EmberTales.exe").value(),
              system.path("E:\\Games\\Xbox\\Ember Tales\\Content\\EmberTales.exe"));
    // Besides steps upwards and absolute paths, these are names that Windows reads differently
    // from how they look: it drops a dot or space at the end, takes CON and nul.jpg for devices,
    // and takes what follows a colon for a stream of the file. They must be refused on other
    // systems too. Others have the wrong shape: an empty part, a user that is no number, a
    // subfolder under grid, or a real path in place of the reference.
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
    // Both calls are checked, so reading cannot accept a reference that the path lookup refuses.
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
    // One damaged record and its effect. An empty lost list means that the game is still found
    // without this file, as with GOG's info file and Amazon's fuel.json. The note is matched as a
    // prefix, so one that ends in "(" leaves the parser's own words open.
    struct broken {
        std::string file;
        std::string content;
        std::vector<std::string> lost;  // the games no longer found
        std::string note;
    };
    // The damage is chosen to match the note. The library list breaks off inside the path, which
    // opens on its fifth line. The .GamingRoot bytes promise 2 folders but end after the letters X
    // and b, before the zero that would close the first name, hence "folder 1 of 2". The explicit
    // lengths 12 and 11 keep the zero bytes in the strings.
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
        // The record is put back straight after the search and before the checks, so each case
        // starts from the intact PC and breaks one file only.
        const std::string kept = testsupport::readTestFile(c.file);
        writeTestFile(c.file, c.content);
        const stores::Findings findings = stores::Find(system);
        writeTestFile(c.file, kept);
        EXPECT_EQ(findings.games.size(), all - c.lost.size()) << c.file;
        for (const std::string& name : c.lost) EXPECT_EQ(byName(findings, name), nullptr) << c.file;
        // The two notes are the fixture's own and the new one. Which comes first depends on the
        // case, so either position is accepted; the count must hold first because both are
        // indexed.
        ASSERT_EQ(findings.notes.size(), 2u) << c.file;
        EXPECT_TRUE(findings.notes[1].starts_with(c.note) || findings.notes[0].starts_with(c.note))
            << findings.notes[0] << "\n" << findings.notes[1];
    }
}

// A record past a limit is skipped with a note that says it is too large, having cost no more than the limit: a
// receipt that inflates past 16 MiB, a manifest nested too deep or holding more values than its size allows, a
// record file over 16 MiB.
TEST_F(FixturePC, RecordsPastALimitAreSkippedAsTooLarge) {
    const std::string roaming = system.folder(stores::Folder::RoamingAppData);
    const std::string data = system.folder(stores::Folder::ProgramData);
    const std::string receipt = roaming + "/itch/apps/pixel-pilgrim/.itch/receipt.json.gz";
    const std::string item = data + "/Epic/EpicGamesLauncher/Data/Manifests/4D4F3B.item";
    const std::string installed = system.folder(stores::Folder::Profile) + "/.config/legendary/installed.json";
    // Ends up as 500,001 zeros in 1,000,003 bytes, nested one level deep. That is far below the
    // file limit and the depth limit, so only the limit on what the values take can stop it.
    std::string zeros = "[";
    for (int i = 0; i < 500000; ++i) zeros += "0,";
    zeros += "0]";
    // As in the test above, except that each case loses exactly one game.
    struct bomb {
        std::string file;
        std::string content;
        std::string lost;
        std::string note;
    };
    // Each input gets past the other limits to reach its own. The receipt's 17 MiB of one letter
    // compress to a small file, so only counting the inflated bytes can catch it; the brackets
    // fill just 1 MiB but pass 64 levels at once; the last file is over 16 MiB before it is
    // parsed.
    const bomb cases[] = {
        {receipt, *game::compress(R"({"game":{"title":"Pixel Pilgrim"},"files":[")" + std::string(17u << 20, 'a') + "\"]}"),
         "Pixel Pilgrim", "itch: " + receipt + " is too large (it inflates to more than 16 MiB)"},
        {item, std::string(1u << 20, '['), "Fjord Runner", "Epic: " + item + " is too large (nested deeper than 64 levels)"},
        {item, zeros, "Fjord Runner", "Epic: " + item + " is too large (reading it would take more than "},
        {installed, R"({"x": ")" + std::string((16u << 20) + 1, 'x') + "\"}", "Fiddle Head",
         "legendary: " + installed + " is too large (more than 16 MiB)"},
    };
    for (const bomb& c : cases) {
        const std::string kept = testsupport::readTestFile(c.file);
        writeTestFile(c.file, c.content);
        const stores::Findings findings = stores::Find(system);
        // Restoring matters here in particular, since two cases damage the same manifest.
        writeTestFile(c.file, kept);
        EXPECT_EQ(byName(findings, c.lost), nullptr) << c.note;
        EXPECT_EQ(findings.games.size(), testsupport::fixtureGames(system).size() - 1) << c.note;
        ASSERT_EQ(findings.notes.size(), 2u) << c.note;
        EXPECT_TRUE(findings.notes[0].starts_with(c.note) || findings.notes[1].starts_with(c.note))
            << findings.notes[0] << "\n" << findings.notes[1];
    }
}

// Steam's list names each library once however often it repeats it (in any letter case); the notes past the
// first twenty are counted, not listed.
TEST_F(FixturePC, LibrariesAreKeptOnceAndNotesCounted) {
    std::string vdf = "\"libraryfolders\" {\n";
    // Of the 300 entries, the 100 whose number divides by 3 name one library, in capitals for odd
    // numbers and in mixed case for even ones. The other 200 each name a different folder that
    // does not exist.
    for (int i = 0; i < 300; ++i) {
        const std::string path = i % 3 == 0 ? (i % 2 ? "D:\\\\STEAMLIBRARY" : "d:\\\\SteamLibrary")
                                            : "G:\\\\Gone" + std::to_string(i);
        vdf += "\"" + std::to_string(i) + "\" { \"path\" \"" + path + "\" }\n";
    }
    writeTestFile(system.path("C:\\Program Files (x86)\\Steam\\steamapps\\libraryfolders.vdf"), vdf + "}\n");
    const stores::Findings findings = stores::Find(system);
    EXPECT_NE(byName(findings, "Underworld Run"), nullptr);  // in D:\SteamLibrary, listed a hundred times
    // The listed notes up to the limit, then one line that counts the rest.
    ASSERT_EQ(findings.notes.size(), base::limits::finderNotes + 1);
    // Entry 0 is the library that exists, so the first missing one is entry 1. Notes keep the
    // order of the list.
    EXPECT_EQ(findings.notes[0], "Steam: the library " + system.path("G:\\Gone1") + " was not found");
    // 200 missing libraries and the fixture's own note, of which twenty are shown.
    EXPECT_EQ(findings.notes.back(), "… and 181 more notes");
}

// Drive roots, the Windows folder (and anything in it), the program folders and the profile's folders are never a
// game's folder, so never a library: each such record is noted and left out.
TEST_F(FixturePC, SystemFoldersAreNeverLibraries) {
    const auto at = [&](std::string_view windows) { return system.path(windows); };
    testsupport::makeDirectories(at("C:\\Windows\\Games\\Solitaire"));
    // First the folder as the registry records it, then the folder the note must name. In
    // "C:/Ubi/../../../Windows/" the first step up cancels Ubi and the other two stop at the
    // drive, which leaves C:\Windows.
    const std::pair<std::string, std::string> records[] = {
        {"C:\\", at("C:\\")},
        {"C:/Ubi/../../../Windows/", at("C:\\Windows")},
        {"C:\\Windows\\Games\\Solitaire", at("C:\\Windows\\Games\\Solitaire")},
        {"C:\\Users\\Player", system.folder(stores::Folder::Profile)},
        {"C:\\Users\\Player\\Documents", system.folder(stores::Folder::Documents)},
        {"C:\\Program Files", system.folder(stores::Folder::ProgramFiles)},
    };
    // The folders are made to exist, so each record is left out for being a system folder and not
    // for being missing.
    for (const auto& [recorded, folder] : records) testsupport::makeDirectories(folder);
    // Each record gets a key of its own, numbered 900 to 905, so that none replaces another.
    for (size_t i = 0; i < std::size(records); ++i) {
        system.set(stores::Hive::LocalMachine, stores::View::Wow32,
                   "SOFTWARE\\Ubisoft\\Launcher\\Installs\\" + std::to_string(900 + i), "InstallDir",
                   stores::RegistryValue::Text(records[i].first));
    }
    const stores::Findings findings = stores::Find(system);
    EXPECT_EQ(found(findings), testsupport::fixtureGames(system));
    EXPECT_EQ(libraries(findings), testsupport::fixtureLibraries(system));
    for (const auto& [recorded, folder] : records) {
        const std::string note = "Ubisoft: a record names " + folder + ", a system folder: it is left out";
        EXPECT_NE(std::find(findings.notes.begin(), findings.notes.end(), note), findings.notes.end()) << note;
        // Windows and what lies in it may answer to either question, so one of the two is enough.
        EXPECT_TRUE(findings.systemFolders.isSystemFolder(folder) || findings.systemFolders.inWindows(folder)) << folder;
    }
    EXPECT_FALSE(findings.systemFolders.isSystemFolder(at("D:\\GOG Games")));
    // The check ignores letter case and holds for a file deep in the folder as well as for
    // folders.
    EXPECT_TRUE(findings.systemFolders.inWindows(at("c:\\WINDOWS\\system32\\regedit.exe")));
}

// The findings are searched once and shared until a record file or a folder the search read changes, or their
// age passes.
TEST_F(FixturePC, FindingsAreSharedUntilARecordOrFolderChanges) {
    // The fixture owns the system, so the shared pointer gets a deleter that does nothing; the
    // default one would delete a member of the test object. The cache is declared later and so
    // goes first.
    const std::shared_ptr<const stores::System> shared(&system, [](const stores::System*) {});
    stores::FindingsCache cache(shared);
    const auto first = cache.get();
    // Compares pointers, not contents: the same object shows that no second search took place.
    EXPECT_EQ(cache.get(), first);
    const std::string steamapps = system.path("C:\\Program Files (x86)\\Steam\\steamapps");
    std::string manifest = testsupport::readTestFile(steamapps + "/appmanifest_629730.acf");
    const size_t name = manifest.find("\"Moss Orchard\"\t\t[$WIN32]");
    ASSERT_NE(name, std::string::npos);
    // name is the position of the opening quote, so name + 1 starts the 12 letters of Moss
    // Orchard. The replacement has 13, which changes the file's size as well as its time, so the
    // change does not hang on the clock's resolution.
    writeTestFile(steamapps + "/appmanifest_629730.acf", manifest.replace(name + 1, 12, "Moss Orchards"));
    const auto changed = cache.get();
    EXPECT_NE(changed, first);
    EXPECT_NE(byName(*changed, "Moss Orchards"), nullptr);
    EXPECT_EQ(cache.get(), changed);
    std::filesystem::remove(steamapps + "/appmanifest_629730.acf");  // a game uninstalled: its folder listed again
    const auto removed = cache.get();
    EXPECT_NE(removed, changed);
    EXPECT_EQ(byName(*removed, "Moss Orchards"), nullptr);

    // With an age of zero, findings are too old at once and each call searches again. Both results
    // are alive during the comparison, so two searches cannot share an address.
    stores::FindingsCache young(shared, std::chrono::seconds(0));
    EXPECT_NE(young.get(), young.get());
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
    // The whole list is compared, which also shows that the uninstalled GOG game leaves no note:
    // its record is passed over in silence, while a missing Steam library is reported.
    EXPECT_EQ(findings.notes, (std::vector<std::string>{
                                  "Steam: the registry value HKCU\\Software\\Valve\\Steam\\SteamPath is not text",
                                  "Steam: the library " + system.path("G:\\Gone") + " was not found",
                                  testsupport::fixtureNote(system)}));
    EXPECT_NE(byName(findings, "Moss Orchard"), nullptr);
    EXPECT_EQ(byName(findings, "Signal Tower"), nullptr);  // its library was only in the replaced list
    EXPECT_EQ(findings.games.size(), testsupport::fixtureGames(system).size() - 1);
}

// Stores that are not installed are no reason for a note, so all three lists stay empty.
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
// Uses the system the test runs on, not a made-up one. It is left out on Windows, where the result
// would depend on what is installed.
TEST(Finder, ThisSystemFindsNothingAndSaysSo) {
    const stores::Findings findings = stores::Find(*stores::NewSystem());
    EXPECT_TRUE(findings.games.empty());
    EXPECT_EQ(findings.notes,
              std::vector<std::string>{"Store libraries are found on Windows only: this system keeps no store records."});
}
#endif

}  // namespace
