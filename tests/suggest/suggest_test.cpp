/*
 * Checks which names, executables, identifier files and pictures are suggested for installations
 * the catalogue does not recognise. Tests build folders in temporary directories, scan them into
 * an identified collection, and pass that collection to Suggest together with the stores'
 * findings, which are empty where file names alone must decide. Results are compared as a list
 * where order or count matters, and otherwise looked up by installation path. Name cleaning is
 * also tested directly, with separate expectations for store records and folder names. The last
 * test relates the number of suggestions to the count of waiting games.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/path.hpp"
#include "game/identity.hpp"
#include "stores/finder.hpp"
#include "suggest/name.hpp"
#include "suggest/suggest.hpp"
#include "support/catalogue.hpp"
#include "support/fixture_pc.hpp"
#include "support/temporary.hpp"

namespace {

using testsupport::writeTestFile;

// Builds the collection before the database, then joins the two so that installations can be
// matched with definitions. Definitions come from gamesFile and from builtins. With the default
// empty builtins, only gamesFile can identify a game, and several tests pass a path they never
// write, so nothing is identified there.
std::shared_ptr<game::IdentifiedCollection> scan(const std::vector<std::string>& directories, const std::string& gamesFile,
                                                 const std::vector<game::Game>& builtins = {}) {
    auto collection = game::NewCollection(directories);
    EXPECT_TRUE(collection) << collection.error().message();
    auto database = game::NewDatabase(gamesFile, testsupport::compressedCatalogue(builtins));
    EXPECT_TRUE(database) << database.error().message();
    return game::NewIdentifiedCollection(*collection, *database);
}

// Keyed by path, so the order of the suggestions is lost and iteration runs in path order. emplace
// keeps the first of two suggestions with one path, so a duplicate would vanish here: tests that
// care about order or duplicates must look at the vector.
std::map<std::string, suggest::Suggestion> byPath(const std::vector<suggest::Suggestion>& suggestions) {
    std::map<std::string, suggest::Suggestion> result;
    for (const suggest::Suggestion& s : suggestions) result.emplace(s.path, s);
    return result;
}

// No other scanned installation holds the identifier file, and no definition uses it.
void expectIdentifiesItsOwnOnly(const game::IdentifiedCollection& collection, const suggest::Suggestion& s) {
    // An empty identifier is a valid answer, given when no file sets the installation apart, so
    // there is nothing to check.
    if (s.identifierFile.empty()) return;
    EXPECT_EQ(collection.database().FindGame(s.identifierFile), nullptr) << s.path;
    for (const auto& installation : collection.collection().All()) {
        // Compared by directory and not by object, so a second scan of the same folder does not
        // count as another installation.
        if (installation->Directory != s.path) {
            EXPECT_FALSE(installation->ContainsFile(s.identifierFile)) << s.path;
        }
    }
}

TEST(Suggest, FromTheStoresRecordsOnTheFixturePC) {
    testsupport::TemporaryDirectory root;
    // The definitions file lives in a directory of its own, outside the tree that is scanned.
    testsupport::TemporaryDirectory home;
    stores::FixtureSystem system(root.path());
    testsupport::makeFixturePC(system, "http://pictures.test");
    const stores::Findings findings = stores::Find(system);
    std::vector<std::string> directories;
    // The libraries' directories go to the scan as the finder gives them, so this test also covers
    // that the two agree on their form.
    for (const stores::Library& library : findings.libraries) directories.push_back(library.directory);
    auto collection = scan(directories, home.file("games.txt"));
    const auto suggestions = suggest::Suggest(*collection, findings, suggest::fileSystemSizes());

    // One per found game, plus the folders the stores left without a game record, in the installations' order.
    std::vector<std::string> order;
    // The collection's own order is the reference, so the expected list does not depend on how the
    // scan sorts.
    for (const auto& installation : collection->collection().All()) order.push_back(installation->Directory);
    std::vector<std::string> suggested;
    for (const suggest::Suggestion& s : suggestions) suggested.push_back(s.path);
    std::vector<std::string> expectedOrder;
    const auto at = [&](std::string_view windows) { return system.path(windows); };
    // These two folders are scanned with their libraries but must get no suggestion. They are
    // removed from the expected list below, which leaves the others in their order.
    const std::vector<std::string> unsuggested = {
        at("C:\\Program Files (x86)\\Steam\\steamapps\\common\\Steamworks Shared"),
        base::joinPath(system.folder(stores::Folder::RoamingAppData), "itch/apps/pilgrim-songs")};
    for (const std::string& path : order) {
        if (std::find(unsuggested.begin(), unsuggested.end(), path) == unsuggested.end()) expectedOrder.push_back(path);
    }
    // Checks order, absence and duplicates at once, which the map built next could no longer show.
    EXPECT_EQ(suggested, expectedOrder);

    const auto suggestion = byPath(suggestions);
    for (const testsupport::ExpectedGame& game : testsupport::fixtureGames(system)) {
        // Fatal on purpose: at() on the next line would throw for a missing path and hide which
        // folder it was.
        ASSERT_TRUE(suggestion.contains(game.folder)) << game.folder;
        const suggest::Suggestion& s = suggestion.at(game.folder);
        EXPECT_EQ(s.name, game.name);
        // Where the fixture expects no executable, the suggested one is free, but it must still
        // lead the list of candidates.
        if (!game.executable.empty()) {
            EXPECT_EQ(s.executableFile, game.executable) << game.name;
        }
        EXPECT_EQ(s.executableFiles.front(), s.executableFile);
        // A default region means that no part of the picture has been chosen yet.
        EXPECT_EQ(s.iconRegion, icon::Region{});
        expectIdentifiesItsOwnOnly(*collection, s);
    }
    const suggest::Suggestion& moss = suggestion.at(at("C:\\Program Files (x86)\\Steam\\steamapps\\common\\Moss Orchard"));
    EXPECT_EQ(moss.source, "Steam app 629730");
    EXPECT_EQ(moss.executableFile, "MossOrchard.exe");
    EXPECT_EQ(moss.identifierFile, "MossOrchard.exe");
    // The store's copies first, each with its web address after which the copy is named; then the web alone.
    const std::string steam = "https://shared.steamstatic.com/store_item_assets/steam/apps/629730/";
    const std::string hash = "3f5a0c1b2d4e6f708192a3b4c5d6e7f809a1b2c3";
    // The part before "#local=" is the web address and the part after it names the store's copy.
    // The two file names may differ, as here, where the copy is called 629730p.png.
    EXPECT_EQ(moss.iconURL, steam + hash + "/library_600x900_2x.jpg#local=steam/grid/39734273/629730p.png");
    ASSERT_EQ(moss.iconURLs.size(), 6u);
    EXPECT_EQ(moss.iconURLs[0], moss.iconURL);
    EXPECT_EQ(moss.iconURLs[1], steam + hash + "/library_600x900.jpg#local=steam/librarycache/629730/" + hash + "/library_600x900.jpg");
    // The first address without a copy: it has no "#local=" part and no hash folder in its path.
    EXPECT_EQ(moss.iconURLs[2], steam + "library_600x900_2x.jpg");
    const suggest::Suggestion& tower = suggestion.at(at("D:\\GOG Games\\Hollow Tower"));
    EXPECT_EQ(tower.source, "GOG record");
    EXPECT_EQ(tower.identifierFile, "goggame-1207658924.info");
    EXPECT_EQ(tower.iconURL, "https://images.gog-statics.com/" + std::string(64, 'c') + "_glx_vertical_cover.webp#local=gog/webcache/51234/gog/1207658924/" +
                                 std::string(64, 'c') + "_glx_vertical_cover.webp");
    // A copy without a web address; a name with blanks written with %20.
    EXPECT_EQ(suggestion.at(at("E:\\XboxGames\\Forest Run")).iconURL,
              "#local=xbox/E/XboxGames/Forest%20Run/Content/Logo480.scale-200.png");
    // A found game without any cover gets an empty address, not a made-up one.
    EXPECT_EQ(suggestion.at(at("C:\\Amazon Games\\Library\\Quarry Quest")).iconURL, "");
    const std::string pilgrim = base::joinPath(system.folder(stores::Folder::RoamingAppData), "itch/apps/pixel-pilgrim");
    EXPECT_EQ(suggestion.at(pilgrim).iconURL, "http://pictures.test/pixel-pilgrim.png");
    EXPECT_EQ(suggestion.at(pilgrim).source, "itch record");
    // Folders no record names: from their files, named after the folder.
    const suggest::Suggestion& half = suggestion.at(at("C:\\Program Files (x86)\\Steam\\steamapps\\common\\Half Done"));
    // With no record the source says so, and the name comes from the folder "Half Done", not from
    // HalfDone.exe.
    EXPECT_EQ(half.source, "file names");
    EXPECT_EQ(half.name, "Half Done");
    EXPECT_EQ(half.executableFile, "HalfDone.exe");
}

TEST(Suggest, IdentifierFilesIdentifyTheirOwnGameOnly) {
    testsupport::TemporaryDirectory games;
    testsupport::TemporaryDirectory home;
    // Two Unity games side by side, and two copies of one game.
    for (const char* game : {"Alpha", "Beta"}) {
        // Larger than the game's own executable, 200000 bytes against 150000, so choosing by size
        // alone would pick the crash handler. It also lies in both folders, so it cannot tell them
        // apart.
        writeTestFile(games.file(std::string(game) + "/UnityCrashHandler64.exe"), std::string(200000, 'u'));
        writeTestFile(games.file(std::string(game) + "/UnityPlayer.dll"), "p");
        writeTestFile(games.file(std::string(game) + "/" + game + ".exe"), std::string(150000, 'g'));
        // The file name is the same in both games, but the folder before it is not. Identifiers
        // are relative paths, so "Beta_Data/globalgamemanagers" is found in Beta alone.
        writeTestFile(games.file(std::string(game) + "/" + game + "_Data/globalgamemanagers"), "g");
    }
    for (const char* copy : {"Copy One", "Copy Two"}) {
        // Both copies hold the same relative paths. Until one gets a file of its own, nothing can
        // distinguish them.
        writeTestFile(games.file(std::string(copy) + "/Game.exe"), std::string(150000, 'c'));
        writeTestFile(games.file(std::string(copy) + "/data/game.pak"), "d");
    }
    writeTestFile(games.file("Copy Two/saved.dat"), "only here");
    // A definition that uses Beta.exe as its identifier but whose executable is missing leaves Beta unidentified.
    writeTestFile(home.file("games.txt"), "Other\nmissing.exe\nBeta.exe\nid_0_0_1_1\nhttp://x/y.png\n");
    auto collection = scan({games.path() + "/*"}, home.file("games.txt"));
    const auto suggestion = byPath(suggest::Suggest(*collection, stores::Findings{}, suggest::fileSystemSizes()));
    // Beta counts among the four: a definition naming its identifier file does not identify it
    // while missing.exe is absent.
    ASSERT_EQ(suggestion.size(), 4u);
    EXPECT_EQ(suggestion.at(games.file("Alpha")).identifierFile, "Alpha.exe");
    // Beta.exe is unique among the installations but already used by the definition "Other", so
    // the next file of its own is taken. The executable stays Beta.exe, since only the identifier
    // has to be unused.
    EXPECT_EQ(suggestion.at(games.file("Beta")).identifierFile, "Beta_Data/globalgamemanagers");
    EXPECT_EQ(suggestion.at(games.file("Beta")).executableFile, "Beta.exe");
    // Everything in Copy One is also in Copy Two, so it gets no identifier, while Copy Two has
    // saved.dat.
    EXPECT_EQ(suggestion.at(games.file("Copy One")).identifierFile, "");
    EXPECT_EQ(suggestion.at(games.file("Copy Two")).identifierFile, "saved.dat");
    for (const auto& [path, s] : suggestion) {
        EXPECT_NE(s.identifierFile, "UnityCrashHandler64.exe");
        EXPECT_EQ(s.source, "file names");
        expectIdentifiesItsOwnOnly(*collection, s);
    }
}

// Scanned twice ("G/*" and "G/Alpha"), an installation still holds its files alone: it gets an identifier file.
TEST(Suggest, AnInstallationScannedTwiceHoldsItsFilesOnce) {
    testsupport::TemporaryDirectory games;
    testsupport::TemporaryDirectory home;
    writeTestFile(games.file("Alpha/Alpha.exe"), std::string(150000, 'a'));
    auto collection = scan({games.path() + "/*", games.file("Alpha")}, home.file("games.txt"));
    // The collection keeps both scans of the folder; merging them is left to Suggest.
    ASSERT_EQ(collection->collection().All().size(), 2u);
    const auto suggestions = suggest::Suggest(*collection, stores::Findings{}, suggest::fileSystemSizes());
    // Counted on the vector, because byPath would merge two suggestions for one path and let a
    // duplicate pass.
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].identifierFile, "Alpha.exe");
}

// Symbolic links are never suggested, nor system folders as installations, nor files inside the Windows folder;
// a store's name loses what would hide or reorder it.
TEST(Suggest, NoLinksNoSystemFoldersNoHiddenCharacters) {
    testsupport::TemporaryDirectory root;
    testsupport::TemporaryDirectory home;
    stores::FixtureSystem system(root.path());
    const auto at = [&](std::string_view windows) { return system.path(windows); };
    testsupport::makeDirectories(at("C:\\"));
    // A game whose largest executable and only other file are links (one to its parent folder).
    const std::string linked = at("D:\\Games\\Linked");
    writeTestFile(linked + "/Linked.exe", std::string(150000, 'l'));
    writeTestFile(at("D:\\Elsewhere\\Big.exe"), std::string(900000, 'b'));
    // False where the system does not let links be made; the checks that depend on them are then
    // skipped. The link to the parent folder would also send a walk that follows links round in
    // circles.
    const bool links = testsupport::makeFileLink(at("D:\\Elsewhere\\Big.exe"), linked + "/Big.exe") &&
                       testsupport::makeDirectoryLink(at("D:\\Games"), linked + "/up");
    // The Windows folder scanned as a game folder, and a drive's root.
    writeTestFile(at("C:\\Windows\\regedit.exe"), std::string(200000, 'r'));
    writeTestFile(at("C:\\Windows\\System32\\notepad.exe"), std::string(200000, 'n'));
    writeTestFile(at("C:\\setup.exe"), "s");
    writeTestFile(at("C:\\Tool.exe"), std::string(200000, 't'));
    // The drive's root and the Windows folder both hold executables of a game's size, so their
    // absence below is due to what they are and not to a lack of candidates.
    auto collection = scan({at("C:\\"), at("C:\\Windows"), at("D:\\Games\\*")}, home.file("games.txt"));
    stores::Findings findings = stores::Find(system);
    // The name carries a right-to-left override (U+202E), an escape character, a bell and a
    // trailing blank.
    stores::FoundGame record{"Steam", "1", "Lin\xE2\x80\xAE" "ked\x1b" "[31m Run\a ", linked, "", "", {}, ""};
    findings.games.push_back(record);
    const auto suggestion = byPath(suggest::Suggest(*collection, findings, suggest::fileSystemSizes()));
    EXPECT_FALSE(suggestion.contains(at("C:\\")));
    EXPECT_FALSE(suggestion.contains(at("C:\\Windows")));
    ASSERT_TRUE(suggestion.contains(linked));
    const suggest::Suggestion& s = suggestion.at(linked);
    // Only the escape character itself goes. The "[31m" after it is printable text and stays,
    // while the override, the bell and the trailing blank are gone.
    EXPECT_EQ(s.name, "Linked[31m Run");
    EXPECT_EQ(s.executableFile, "Linked.exe");
    if (links) {
        // Big.exe would win by size, 900000 bytes against 150000, if links were followed.
        EXPECT_EQ(s.executableFiles, std::vector<std::string>{"Linked.exe"});
        EXPECT_EQ(s.identifierFile, "Linked.exe");
    }
}

// What would hide or reorder a suggested name goes, and the name is cut at the length a name may have.
TEST(SuggestedName, LosesHiddenCharactersAndIsCut) {
    using suggest::NameSource;
    // The tab is dropped and not turned into a blank, so the two words join.
    EXPECT_EQ(suggest::SuggestedName("  Moss\tOrchard\x7f ", NameSource::Record), "MossOrchard");
    // The literals are split because a hex escape takes in every hex digit after it: "\xA6"
    // followed directly by "Ab" would be read as one number. Removed are the isolates U+2066 and
    // U+2069, the control character U+009B and the trademark sign.
    EXPECT_EQ(suggest::SuggestedName("\xE2\x81\xA6" "Ab\xE2\x81\xA9" "c\xC2\x9B\xE2\x84\xA2", NameSource::Record), "Abc");
    EXPECT_EQ(suggest::SuggestedName("J\xC3\xBCrgen", NameSource::Folder), "J\xC3\xBCrgen");
    // A name made only of control characters becomes empty, unlike a lone trademark sign, which is
    // kept in the cases further down.
    EXPECT_EQ(suggest::SuggestedName("\x1b\x07", NameSource::Record), "");
    std::string accented;
    // Each letter takes two bytes, so 300 letters are 600 bytes. The expected 512 bytes are 256
    // whole letters: the limit counts characters, and the cut does not split one.
    for (int i = 0; i < 300; ++i) accented += "\xC3\xA9";
    EXPECT_EQ(suggest::SuggestedName(accented, NameSource::Record), accented.substr(0, 2 * 256));
}

TEST(Suggest, IdentifiedInstallationsGetNone) {
    testsupport::TemporaryDirectory games;
    testsupport::TemporaryDirectory home;
    writeTestFile(games.file("Known/known.exe"), "k");
    writeTestFile(games.file("Known/known.dat"), "k");
    // The second reason for no suggestion: this folder is unidentified but has no executable to
    // start.
    writeTestFile(games.file("Empty/readme.txt"), "r");
    auto collection = scan({games.path() + "/*"}, home.file("games.txt"),
                           {game::NewGame("Known", "known.exe", "known.dat", icon::NewImageRegion("id", {0, 0, 1}), "u")});
    EXPECT_TRUE(suggest::Suggest(*collection, stores::Findings{}, suggest::fileSystemSizes()).empty());
}

// Names as the stores mean them: the records' marks dropped, and a folder's version and platform words.
TEST(SuggestedName, AsTheStoresMeanThem) {
    using suggest::NameSource;
    // For either source a mark acts as a word break and blanks are then joined, so "Magic®3 ©
    // Ubisoft" gives "Magic 3 Ubisoft". Folder names also lose versions and platform words at
    // their end: "DDLC-1.1.1-pc" drops "pc", then "1.1.1". A plain number stays, as in "Half-Life
    // 2", and so does "Win" after a blank in "For the Win". A name that would lose everything,
    // such as "1.0.2", is left whole.
    const struct {
        const char* written;
        NameSource source;
        const char* suggested;
    } cases[] = {
        {"DARK SOULS\u2122 III", NameSource::Record, "DARK SOULS III"},
        {"Rocket League\u00AE", NameSource::Record, "Rocket League"},
        {"Heroes of Might and Magic\u00AE 3", NameSource::Record, "Heroes of Might and Magic 3"},
        {"Magic\u00AE3 \u00A9 Ubisoft", NameSource::Record, "Magic 3 Ubisoft"},
        {"OKAMI HD / \u5927\u795E \u7D76\u666F\u7248", NameSource::Record, "OKAMI HD / \u5927\u795E \u7D76\u666F\u7248"},
        {"Hotline 1.5", NameSource::Record, "Hotline 1.5"},  // a record's own words stay
        {"\u2122", NameSource::Record, "\u2122"},               // nothing would be left
        {"DDLC-1.1.1-pc", NameSource::Folder, "DDLC"},
        {"Celeste v1.4.0.0", NameSource::Folder, "Celeste"},
        {"hollow_knight_x86_64", NameSource::Folder, "hollow_knight"},
        {"Shovel Knight (64-bit)", NameSource::Folder, "Shovel Knight"},
        {"Portal 2 [v2.0]", NameSource::Folder, "Portal 2"},
        {"celeste-win", NameSource::Folder, "celeste"},
        {"Baba Is You-Windows-x64", NameSource::Folder, "Baba Is You"},
        {"Game v2", NameSource::Folder, "Game"},
        {"Half-Life 2", NameSource::Folder, "Half-Life 2"},
        {"For the Win", NameSource::Folder, "For the Win"},
        {"Yakuza 0", NameSource::Folder, "Yakuza 0"},
        {"S.T.A.L.K.E.R.", NameSource::Folder, "S.T.A.L.K.E.R."},
        {"1.0.2", NameSource::Folder, "1.0.2"},
        {"Rocket League\u00AE-1.0", NameSource::Folder, "Rocket League"},
    };
    for (const auto& c : cases) EXPECT_EQ(suggest::SuggestedName(c.written, c.source), c.suggested) << c.written;
}

TEST(Suggest, NoGamesNoGenericIdentifiersAndCleanNames) {
    testsupport::TemporaryDirectory games;
    testsupport::TemporaryDirectory home;
    // Folders that lie among games and hold none.
    writeTestFile(games.file("Steamworks Shared/_CommonRedist/DirectX/Jun2010/DXSETUP.exe"), "d");
    // This folder has an executable named like itself, so a matching name alone does not make a
    // folder a game.
    writeTestFile(games.file("GameSave/Content/GameSave.exe"), "s");
    writeTestFile(games.file("_CommonRedist/vcredist/2019/VC_redist.x64.exe"), "v");
    // Generic names left for a file of the game's own; where it has none, a generic one still serves.
    writeTestFile(games.file("DDLC-1.1.1-pc/DDLC.exe"), std::string(200000, 'd'));
    writeTestFile(games.file("DDLC-1.1.1-pc/game/scripts.rpa"), "s");
    writeTestFile(games.file("Maker/Game.exe"), std::string(200000, 'g'));
    writeTestFile(games.file("Maker/Game.rgss3a"), "g");
    // The only file in Maker whose name is not generic. It is preferred as identifier over
    // Game.exe and Game.rgss3a although it lies deeper, while Game.exe remains the executable.
    writeTestFile(games.file("Maker/Audio/BGM/Theme of the Maker.ogg"), "m");
    writeTestFile(games.file("Plain/start.exe"), std::string(200000, 'p'));
    auto collection = scan({games.path() + "/*"}, home.file("games.txt"));
    const auto suggestion = byPath(suggest::Suggest(*collection, stores::Findings{}, suggest::fileSystemSizes()));
    std::vector<std::string> paths;
    for (const auto& [path, s] : suggestion) paths.push_back(path);
    // The map yields its paths sorted, so the expected folders are listed in that order.
    EXPECT_EQ(paths, (std::vector<std::string>{games.file("DDLC-1.1.1-pc"), games.file("Maker"), games.file("Plain")}));
    EXPECT_EQ(suggestion.at(games.file("DDLC-1.1.1-pc")).name, "DDLC");
    EXPECT_EQ(suggestion.at(games.file("DDLC-1.1.1-pc")).identifierFile, "DDLC.exe");
    EXPECT_EQ(suggestion.at(games.file("Maker")).executableFile, "Game.exe");
    EXPECT_EQ(suggestion.at(games.file("Maker")).identifierFile, "Audio/BGM/Theme of the Maker.ogg");
    // Plain holds nothing else, so its generic name is accepted, as no other scanned folder has a
    // start.exe.
    EXPECT_EQ(suggestion.at(games.file("Plain")).identifierFile, "start.exe");
}

// What the launcher's band counts: the suggested installations, and the found games no directory scans.
TEST(Suggest, WaitingGamesAreTheSuggestedAndTheUnscanned) {
    testsupport::TemporaryDirectory root;
    testsupport::TemporaryDirectory home;
    stores::FixtureSystem system(root.path());
    testsupport::makeFixturePC(system, "http://pictures.test");
    const stores::Findings findings = stores::Find(system);
    // The GOG library (two games) and Steam's first, where the redistributables' folder is none and one folder
    // has no record.
    auto collection = scan({system.path("D:\\GOG Games") + "/*",
                            system.path("C:\\Program Files (x86)\\Steam\\steamapps\\common") + "/*"},
                           home.file("games.txt"));
    // Two from the GOG library and two from Steam's, one of those without a record. No size
    // function is given, so the count must not depend on file sizes.
    EXPECT_EQ(suggest::Suggest(*collection, findings, nullptr).size(), 4u);
    // Three of the four suggestions belong to found games, so those three are taken off to avoid
    // counting them twice. With 10 found games this would be 4 + 10 - 3 = 11.
    EXPECT_EQ(suggest::WaitingGames(*collection, findings), int(4 + findings.games.size() - 3));
    // Nothing scanned and nothing found gives zero.
    EXPECT_EQ(suggest::WaitingGames(*scan({}, home.file("games.txt")), stores::Findings{}), 0);
}

}  // namespace
