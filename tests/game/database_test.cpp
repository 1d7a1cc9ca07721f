/*
 * Tests the games database, which lays a user's own definitions, kept in a text file, over a
 * compressed built-in catalogue. Each test works on a file in its own temporary directory, changes
 * it through Store and Remove, and then looks at the definitions in memory, the file's text, or a
 * second database opened on the same path as after a restart. The failure tests also check that a
 * refused or failed save leaves the earlier file as it was. Where file names compare differently
 * on Windows, the expectations differ too.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "base/io.hpp"
#include "game/builtin.hpp"
#include "game/database.hpp"
#include "support/catalogue.hpp"
#include "support/temporary.hpp"

namespace {

using game::Game;
using game::GamePtr;
using testsupport::TemporaryDirectory;

// A saved region line begins with this text, followed by the numbers of the region.
const std::string pictureID = "00000000000000010000000000000002";

// Builds a complete definition, so a test names just the part it is about. The default region {1,
// 2, 3} is saved as _1_2_3_3, its size written twice.
Game make(std::string name, std::string identifier, icon::ImageRegion region = icon::NewImageRegion(pictureID, {1, 2, 3}),
          std::string exe = "game.exe") {
    return game::NewGame(std::move(name), std::move(exe), std::move(identifier), std::move(region), "http://x/p.png");
}

std::string catalogue(const std::vector<Game>& games) { return testsupport::compressedCatalogue(games); }

// GoogleTest creates a new object for each test, so no file carries over. Members are initialised
// in the order they are declared: dir has to stay above path, which is made from it.
class DatabaseTest : public testing::Test {
protected:
    TemporaryDirectory dir;
    std::string path = dir.file("games.txt");
    std::string builtins = catalogue({make("Builtin One", "data/one.pak", icon::NewImageRegion(pictureID, {0, 0, 100}))});

    // Calling this again on the same path stands for a restart, since the new database knows just
    // what was saved. A missing file is fine and means no user games. On failure it records the
    // error and returns null.
    std::shared_ptr<game::Database> open() {
        auto database = game::NewDatabase(path, builtins);
        EXPECT_TRUE(database) << database.error().message();
        return database ? *database : nullptr;
    }
};

TEST_F(DatabaseTest, UserDefinitionShadowsBuiltinUntilRemoved) {
    auto database = open();
    ASSERT_TRUE(database->Store(make("Mine", "data/one.pak")));
    EXPECT_EQ(database->FindGame("data/one.pak")->Name, "Mine");
    // FindGame gives the user's definition, but All still lists both, the built-in one first. That
    // is why removing the user's definition brings the built-in one back.
    auto all = database->All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0]->Builtin);
    EXPECT_FALSE(all[1]->Builtin);
    ASSERT_EQ(database->UserGames().size(), 1u);

    ASSERT_TRUE(database->Remove("data/one.pak"));
    EXPECT_EQ(database->FindGame("data/one.pak")->Name, "Builtin One");
    EXPECT_EQ(testsupport::readTestFile(path), "");
    // As the file system compares names: on Windows without regard to case.
#ifdef _WIN32
    EXPECT_EQ(database->FindGame("Data/ONE.pak")->Name, "Builtin One");
#else
    EXPECT_EQ(database->FindGame("Data/one.pak"), nullptr);
#endif
}

TEST_F(DatabaseTest, StoreWritesFiveLinesOwnerOnlyAndReloads) {
    ASSERT_TRUE(open()->Store(make("Alpha", "alpha.dat")));
    EXPECT_EQ(testsupport::readTestFile(path),
              "Alpha\ngame.exe\nalpha.dat\n" + pictureID + "_1_2_3_3\nhttp://x/p.png\n");
    // The result is empty where the platform has no such permission bits, and the check is then
    // left out. 0600 lets the owner read and write and gives others nothing.
    if (auto mode = testsupport::permissionBits(path)) {
        EXPECT_EQ(*mode, 0600u);
    }
    auto reopened = open();
    ASSERT_EQ(reopened->UserGames().size(), 1u);
    EXPECT_FALSE(reopened->UserGames()[0]->Builtin);
    EXPECT_EQ(reopened->FindGame("alpha.dat")->Name, "Alpha");
}

// A definition in the filled form and its picture address with a store's copy, saved and read back; every other
// definition of the list beside it as ever.
TEST_F(DatabaseTest, TheFilledFormAndAStoresCopyAreSavedAndReadBack) {
    const std::string address = "https://example.test/header.jpg#local=steam/librarycache/220/header.jpg";
    auto database = open();
    ASSERT_TRUE(database->Store(game::NewGame("Wide", "wide.exe", "wide.exe", icon::NewImageRegion(pictureID, {0, 0, 460, true}), address)));
    ASSERT_TRUE(database->Store(make("Alpha", "alpha.dat")));
    // Alpha comes first although it was stored second, so the file does not follow the order of
    // storing. The filled form is marked by ~fill after the picture's ID, and the part of the
    // address after # is kept.
    EXPECT_EQ(testsupport::readTestFile(path), "Alpha\ngame.exe\nalpha.dat\n" + pictureID + "_1_2_3_3\nhttp://x/p.png\n"
                                               "Wide\nwide.exe\nwide.exe\n" + pictureID + "~fill_0_0_460_460\n" + address + "\n");
    auto reopened = open();
    EXPECT_EQ(reopened->FindGame("wide.exe")->IconImageRegion, icon::NewImageRegion(pictureID, {0, 0, 460, true}));
    EXPECT_EQ(reopened->FindGame("wide.exe")->IconURL, address);
    EXPECT_EQ(reopened->FindGame("alpha.dat")->IconImageRegion, icon::NewImageRegion(pictureID, {1, 2, 3}));
}

// Two definitions whose identifier files differ only in letter case (a games.txt made where case counts): where
// names compare without case the later one is found, and neither is lost by a save; storing one of the two
// names replaces the definition of that file.
TEST_F(DatabaseTest, DefinitionsDifferingOnlyInCaseSurviveSaves) {
    const std::string region = pictureID + "_1_2_3_3\n";
    testsupport::writeTestFile(path, "Upper\ngame.exe\nData/Game.dat\n" + region + "http://x/p.png\n" +
                                         "Lower\ngame.exe\ndata/game.dat\n" + region + "http://x/p.png\n");
    // Lists which of the four names occur in the file. They come out in the order of this list,
    // not of the file, so the expectations below say nothing about how the entries are sorted. The
    // last character cut off is the line break.
    auto names = [&] {
        std::string text = testsupport::readTestFile(path), found;
        for (const char* name : {"Upper\n", "Lower\n", "Other\n", "Edited\n"}) {
            if (text.find(name) != std::string::npos) found += std::string(name, std::strlen(name) - 1) + " ";
        }
        return found;
    };
    auto database = open();
#ifdef _WIN32
    EXPECT_EQ(database->FindGame("DATA/GAME.DAT")->Name, "Lower");
    // One definition is visible here, though the file holds two.
    EXPECT_EQ(database->UserGames().size(), 1u);
#else
    EXPECT_EQ(database->FindGame("Data/Game.dat")->Name, "Upper");
    EXPECT_EQ(database->FindGame("data/game.dat")->Name, "Lower");
#endif
    // Storing an unrelated game rewrites the whole file, the moment at which a hidden definition
    // could get lost.
    ASSERT_TRUE(database->Store(make("Other", "other.dat")));
    EXPECT_EQ(names(), "Upper Lower Other ");
    ASSERT_TRUE(database->Store(make("Edited", "Data/Game.dat")));
#ifdef _WIN32
    EXPECT_EQ(names(), "Other Edited ");  // the definition of that file, whatever its case, is replaced
#else
    EXPECT_EQ(names(), "Lower Other Edited ");
#endif
    auto reopened = open();
    EXPECT_EQ(reopened->FindGame("Data/Game.dat")->Name, "Edited");
}

TEST_F(DatabaseTest, EmptyRegionTakesTheExistingDefinitionsRegion) {
    auto database = open();
    // A region of size 0 counts as empty. The new definition takes {0, 0, 100} from the built-in
    // one with the same identifier, and the loop below checks that the built-in entry itself keeps
    // its name.
    ASSERT_TRUE(database->Store(make("Mine", "data/one.pak", icon::NewImageRegion(pictureID, {5, 5, 0}))));
    EXPECT_EQ(database->FindGame("data/one.pak")->IconImageRegion, icon::NewImageRegion(pictureID, {0, 0, 100}));
    for (const GamePtr& g : database->All()) {
        if (g->Builtin) {
            EXPECT_EQ(g->Name, "Builtin One");
        }
    }

    // With no definition under this identifier there is no region to take over, so the game is
    // refused and is not kept in memory either.
    auto refused = database->Store(make("Nobody", "nobody.dat", icon::ImageRegion{}));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("Store received an incomplete game ("));
    EXPECT_EQ(database->FindGame("nobody.dat"), nullptr);
}

TEST_F(DatabaseTest, IncompleteGamesAreRefusedButABlankNameIsStored) {
    auto database = open();
    // Name, identifier and executable are left empty in turn. The message reads "received
    // incomplete game", while a missing region gives "received an incomplete game", so the text
    // tells the two checks apart.
    for (Game g : {make("", "a.dat"), make("x", ""), make("x", "a.dat", icon::NewImageRegion(pictureID, {0, 0, 1}), "")}) {
        auto refused = database->Store(g);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().message().starts_with("Store received incomplete game ("));
    }
    EXPECT_TRUE(database->UserGames().empty());
    // A single space is not empty, so it passes as a name.
    EXPECT_TRUE(database->Store(make(" ", "a.dat")));
}

TEST_F(DatabaseTest, RemoveOfUnknownIdentifierRewritesTheFile) {
    auto database = open();
    // Removing something that is not there is no error, and the list is saved all the same.
    EXPECT_TRUE(database->Remove("never.dat"));
    EXPECT_EQ(testsupport::readTestFile(path), "");
}

TEST_F(DatabaseTest, MalformedUserFileFailsAndIsLeftAlone) {
    // Five lines make the first entry; x and y begin a second one that stops short. The error
    // counts entries and fields from zero, hence field 2 of entry 1.
    const std::string broken = "a\nb\nc\nid_0_0_1_1\nu\nx\ny\n";
    testsupport::writeTestFile(path, broken);
    // Called directly because open() would record the expected failure as a test failure.
    auto database = game::NewDatabase(path, builtins);
    ASSERT_FALSE(database);
    EXPECT_EQ(database.error().message(),
              "NewDatabase couldn't load user games (loadUserGames couldn't read games (readGame found incomplete "
              "entry: missing field 2 of entry 1))");
    EXPECT_EQ(testsupport::readTestFile(path), broken);
}

TEST_F(DatabaseTest, FailedSaveReportsAndKeepsThePreviousFile) {
    auto database = open();
    ASSERT_TRUE(database->Store(make("Alpha", "alpha.dat")));
    const std::string before = testsupport::readTestFile(path);
    // A directory in the temporary file's way cannot be replaced: make the store's directory read-only instead.
    if (!testsupport::permissionsBind()) GTEST_SKIP() << "permissions do not bind here";
    // 0500 allows reading and entering the directory but not creating files in it, so the save
    // cannot open its temporary file.
    testsupport::setPermissionBits(dir.path(), 0500);
    auto failed = database->Store(make("Beta", "beta.dat"));
    // Restored before the assertions, since a failing ASSERT leaves the test at once and the
    // directory would stay read-only when it is to be cleaned up.
    testsupport::setPermissionBits(dir.path(), 0700);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("Store failed to save (saveUserGames couldn't open the files ("));
    EXPECT_EQ(testsupport::readTestFile(path), before);
    // A failed save is not undone in memory, so the database is then ahead of its file.
    EXPECT_EQ(database->FindGame("beta.dat")->Name, "Beta");  // the map keeps it
}

TEST_F(DatabaseTest, SaveIntoAMissingDirectoryFails) {
    // Opening succeeds even though the directory is missing; the problem shows at the first save.
    auto database = game::NewDatabase(dir.file("missing/games.txt"), builtins);
    ASSERT_TRUE(database);
    auto failed = (*database)->Remove("x");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("Remove couldn't save database (saveUserGames couldn't open the files ("));
}

TEST_F(DatabaseTest, SaveOverADirectoryFailsWithoutTouchingIt) {
    auto database = game::NewDatabase(dir.file("sub/games.txt"), builtins);
    ASSERT_TRUE(database);
    // Made after the database was opened, so loading does not meet a directory in the file's
    // place. The save can open its files in sub, then fails at the closing step; <nil> in the
    // message means no earlier write had failed.
    testsupport::makeDirectories(dir.file("sub/games.txt"));
    auto failed = (*database)->Store(make("Alpha", "alpha.dat"));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("Store failed to save (saveUserGames couldn't close file ("));
    EXPECT_TRUE(failed.error().message().ends_with("previous error (<nil>))"));
}

TEST_F(DatabaseTest, TextsThatWouldReadBackChangedAreRefused) {
    // The reader drops a carriage return at a line's end and takes an address "-" for none: such a definition
    // would come back changed at the next start, under another identifier file for one.
    auto database = open();
    ASSERT_TRUE(database->Store(make("Alpha", "alpha.dat")));
    const std::string before = testsupport::readTestFile(path);
    Game dashAddress = make("Beta", "beta.dat");
    dashAddress.IconURL = "-";
    Game addressWithReturn = make("Beta", "beta.dat");
    addressWithReturn.IconURL = "http://x/p.png\r";
    // The four cases are a carriage return ending the identifier, one ending the executable, the
    // address "-", and a carriage return ending the address.
    const std::vector<Game> refused = {make("Beta", "alpha.dat\r"),
                                       make("Beta", "beta.dat", icon::NewImageRegion(pictureID, {1, 2, 3}), "game.exe\r"),
                                       dashAddress, addressWithReturn};
    for (const Game& game : refused) {
        auto stored = database->Store(game);
        ASSERT_FALSE(stored) << game::describe(game);
        EXPECT_TRUE(stored.error().message().starts_with("Store received a game that the games list cannot hold ("));
    }
    EXPECT_EQ(database->UserGames().size(), 1u);
    EXPECT_EQ(testsupport::readTestFile(path), before);

    // Inside a file a carriage return is ordinary, and "-" is an ordinary name and file.
    ASSERT_TRUE(database->Store(make("-", "-", icon::NewImageRegion(pictureID, {1, 2, 3}), "ga\rme.exe")));
    // Reading the file again shows that these texts really come back unchanged.
    auto reopened = open();
    ASSERT_EQ(reopened->UserGames().size(), 2u);
    EXPECT_EQ(reopened->FindGame("-")->ExecutableFile, "ga\rme.exe");
}

// A name that hides or reorders what the panel and the grid show, and names and files past their lengths, are
// refused with the reason; the list stays as it was.
TEST_F(DatabaseTest, HiddenCharactersAndOverlongTextsAreRefused) {
    auto database = open();
    ASSERT_TRUE(database->Store(make("Alpha", "alpha.dat")));
    const std::string before = testsupport::readTestFile(path);
    // The lengths 257 and 1025 are one past their limits. The literal before "ateb" is split
    // because a is a hex digit and would otherwise be read as part of the \xAE escape.
    const std::pair<Game, std::string> refused[] = {
        {make("Beta\r", "beta.dat"), "Store received a game whose name holds a control character (U+000D)"},
        {make("Be\x1b" "[2Jta", "beta.dat"), "Store received a game whose name holds a control character (U+001B)"},
        {make("\xE2\x80\xAE" "ateb", "beta.dat"),
         "Store received a game whose name holds a bidirectional formatting character (U+202E)"},
        {make(std::string(257, 'n'), "beta.dat"), "Store received a game whose name is too long (at most 256 characters)"},
        {make("Beta", std::string(1025, 'f')),
         "Store received a game whose identifier file is too long (at most 1024 characters)"},
        {make("Beta", "beta.dat", icon::NewImageRegion(pictureID, {1, 2, 3}), std::string(1025, 'f')),
         "Store received a game whose executable file is too long (at most 1024 characters)"},
    };
    for (const auto& [game, message] : refused) {
        auto stored = database->Store(game);
        ASSERT_FALSE(stored) << message;
        EXPECT_EQ(stored.error().message(), message);
    }
    EXPECT_EQ(testsupport::readTestFile(path), before);
    // Characters, not bytes, count: 256 of two bytes each fit.
    std::string accented;
    // Each round adds one character of two bytes, so the name is 512 bytes long but exactly 256
    // characters, the longest allowed.
    for (int i = 0; i < 256; ++i) accented += "\xC3\xA9";
    EXPECT_TRUE(database->Store(make(accented, "beta.dat")));
}

}  // namespace
