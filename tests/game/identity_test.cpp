/*
 * Checks how scanned directories are matched with game definitions, and how changes to those
 * definitions are validated. The tests put small files under a temporary Games directory, then
 * open a database of built-in definitions and a collection over that directory, joined in one
 * identified collection. A definition is looked up by its identifier file and counts only if its
 * executable is there too. User definitions go through Store and Remove and take the place of
 * built-in ones with the same identifier file. The files must be in place before the collection is
 * opened or given new directories, since that is when they are scanned.
 */
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/io.hpp"
#include "game/builtin.hpp"
#include "game/identity.hpp"
#include "support/catalogue.hpp"
#include "support/temporary.hpp"

namespace {

using game::Game;
using game::GamePtr;
using game::ValidationStatus;
using testsupport::TemporaryDirectory;
using testsupport::writeTestFile;

// Shared default picture, so that a test names an image only where the picture itself matters.
const std::string pictureID = "00000000000000010000000000000002";

// The order is name, executable, identifier file. All of them are strings, so two swapped
// arguments would still compile and only show as a failed match.
Game make(std::string name, std::string exe, std::string identifier, std::string imageID = pictureID) {
    return game::NewGame(std::move(name), std::move(exe), std::move(identifier),
                         icon::NewImageRegion(std::move(imageID), {0, 0, 10}), "http://x/p.png");
}

std::string catalogue(const std::vector<Game>& games) { return testsupport::compressedCatalogue(games); }

// Each test gets a fresh fixture, and so its own directory, database file and set of
// installations.
class IdentityTest : public testing::Test {
protected:
    TemporaryDirectory dir;
    // Declared after dir because its initialiser calls dir.file, and members are initialised in
    // the order they are declared.
    std::string games = dir.file("Games");

    // The database keeps user definitions in games.txt inside dir, so a second call in the same
    // test works on the same file. The checks are EXPECT because ASSERT can only be used in
    // functions that return void.
    std::shared_ptr<game::IdentifiedCollection> open(const std::vector<Game>& builtins) {
        auto database = game::NewDatabase(dir.file("games.txt"), catalogue(builtins));
        EXPECT_TRUE(database);
        // The star makes each directory directly under Games an installation of its own, so
        // "Games/One" is scanned but Games itself is not.
        auto collection = game::NewCollection({games + "/*"});
        EXPECT_TRUE(collection) << collection.error().message();
        return game::NewIdentifiedCollection(*collection, *database);
    }

    // The path must be one that was scanned, since Get gives null for others. An installation
    // where no definition matches is found all the same and gives an empty list.
    std::vector<std::string> namesAt(const game::IdentifiedCollection& identified, const std::string& path) {
        std::vector<std::string> names;
        for (const GamePtr& g : identified.Get(path)->Games) names.push_back(g->Name);
        return names;
    }
};

// Windows compares file names without regard to letter case; other systems byte for byte.
#ifdef _WIN32
constexpr bool caseIgnored = true;
#else
constexpr bool caseIgnored = false;
#endif

TEST_F(IdentityTest, BothFilesMustBePresent) {
    writeTestFile(games + "/One/Game.exe", "");
    writeTestFile(games + "/One/data/game.pak", "");
    // Both definitions name data/game.pak, but just one is found for that identifier, here the
    // later one, Missing. If each were tried, Both would match, as its two files exist.
    auto identified = open({make("Both", "Game.exe", "data/game.pak"), make("Missing", "other.exe", "data/game.pak")});
    EXPECT_TRUE(namesAt(*identified, games + "/One").empty());  // the definition found lacks its executable
    // The same files with Both alone in the catalogue: now it is the definition found, and the
    // installation counts as identified.
    identified = open({make("Both", "Game.exe", "data/game.pak")});
    EXPECT_EQ(namesAt(*identified, games + "/One"), (std::vector<std::string>{"Both"}));
    EXPECT_EQ(identified->IdentifiedInstallations().size(), 1u);
}

TEST_F(IdentityTest, LetterCaseCountsAsTheFileSystemCountsIt) {
    // As the stores install them, and as the catalogue names them; letters outside ASCII too.
    writeTestFile(games + "/Morrowind/Morrowind.exe", "");
    writeTestFile(games + "/Oblivion/Oblivion.exe", "");
    writeTestFile(games + "/Oblivion/Data/Oblivion.esm", "");
    writeTestFile(games + "/Schloss/SCHLÖSSER.EXE", "");
    auto identified = open({make("Morrowind", "morrowind.exe", "morrowind.exe"),
                            make("Oblivion", "oblivion.exe", "data/oblivion.esm"),
                            make("Schlösser", "schlösser.exe", "Schlösser.exe")});
    for (const char* name : {"Morrowind", "Oblivion", "Schlösser"}) {
        // Two folders are called exactly as their game, but that of Schlösser is spelled
        // "Schloss", so the first letter picks it out.
        const std::string folder = games + (name[0] == 'S' ? "/Schloss" : "/" + std::string(name));
        EXPECT_EQ(namesAt(*identified, folder), caseIgnored ? std::vector<std::string>{name} : std::vector<std::string>{})
            << name;
    }
    EXPECT_EQ(identified->IdentifiedInstallations().size(), caseIgnored ? 3u : 0u);

    // Validation and the conflict check compare so too.
    const std::string morrowind = games + "/Morrowind";
    auto checked = identified->ValidateUpdate("M", "MORROWIND.EXE", "morrowind.EXE", "", morrowind);
    ASSERT_TRUE(checked) << checked.error().message();
    const ValidationStatus expected = caseIgnored ? ValidationStatus::Complete : ValidationStatus::Incomplete;
    // The files on disk are spelled Morrowind.exe, while the proposal writes MORROWIND.EXE and
    // morrowind.EXE. Where case counts, neither is present, and the status is Incomplete rather
    // than Error.
    EXPECT_EQ(checked->executableStatus, expected);
    EXPECT_EQ(checked->identifierStatus, expected);
    // The name of the definition that already has this identifier file is reported even without a
    // conflict. conflictFound stays false because that definition is the one found at this very
    // installation.
    EXPECT_EQ(checked->conflictName, caseIgnored ? "Morrowind" : "");
    EXPECT_FALSE(checked->conflictFound);

    // A user definition keeps the case it was written with, and on Windows shadows the built-in one it names.
    ASSERT_TRUE(identified->Store(make("Mine", "Morrowind.EXE", "MORROWIND.exe"), morrowind));
    ASSERT_EQ(identified->UserGames().size(), 1u);
    EXPECT_EQ(identified->UserGames()[0]->IdentifierFile, "MORROWIND.exe");
    EXPECT_EQ(identified->UserGames()[0]->ExecutableFile, "Morrowind.EXE");
    // The executable and the identifier stand on neighbouring lines of the saved file. The
    // newlines around them in the search make sure that both are whole lines in their original
    // spelling.
    EXPECT_NE(base::readFile(dir.file("games.txt"))->find("\nMorrowind.EXE\nMORROWIND.exe\n"), std::string::npos);
    // Where case counts, neither Morrowind.EXE nor MORROWIND.exe is the file on disk, so the
    // stored definition matches nothing there.
    EXPECT_EQ(namesAt(*identified, morrowind), caseIgnored ? std::vector<std::string>{"Mine"} : std::vector<std::string>{});
    // Removed by either form of its name on Windows.
    ASSERT_TRUE(identified->Remove(caseIgnored ? "morrowind.exe" : "MORROWIND.exe"));
    EXPECT_TRUE(identified->UserGames().empty());
}

TEST_F(IdentityTest, ConflictingInstallationListsGamesInFileOrder) {
    writeTestFile(games + "/Both/a.exe", "");
    writeTestFile(games + "/Both/z.dat", "");
    writeTestFile(games + "/Both/b.exe", "");
    writeTestFile(games + "/Both/m.dat", "");
    auto identified = open({make("Zed", "a.exe", "z.dat"), make("Em", "b.exe", "m.dat")});
    // The order follows the identifier files: m.dat comes before z.dat, so Em stands before Zed.
    // Catalogue order, or the order of the executables a.exe and b.exe, would put Zed first.
    EXPECT_EQ(namesAt(*identified, games + "/Both"), (std::vector<std::string>{"Em", "Zed"}));
    // Two games at one directory leave it ambiguous, so it is not listed as identified although
    // Get still shows both.
    EXPECT_TRUE(identified->IdentifiedInstallations().empty());
}

TEST_F(IdentityTest, IdentifiedInstallationsStandByNameAsPeopleSortThenDirectory) {
    // Installation directory, then the game found there.
    const std::vector<std::pair<std::string, std::string>> installs = {
        {"A", "zeta"}, {"B", "mid"},    {"C", "Alpha"},        {"D", "alpha"},       {"E", "Beta"},
        {"F", "beta"}, {"G", "mid"},    {"H", "Half-Life 10"}, {"I", "Half-Life 2"}, {"J", "Ōkami"},
    };
    std::vector<Game> builtins;
    for (const auto& [directory, name] : installs) {
        writeTestFile(games + "/" + directory + "/run.exe", "");
        // Every directory holds run.exe, so the identifier file has to tell them apart: "A.id"
        // exists only in A and matches only zeta. Without it the installations would match several
        // games and drop out of the list.
        writeTestFile(games + "/" + directory + "/" + directory + ".id", "");
        builtins.push_back(make(name, "run.exe", directory + ".id"));
    }
    auto identified = open(builtins);
    std::vector<std::string> order;
    for (const auto& installed : identified->IdentifiedInstallations()) {
        // Cutting off the Games prefix leaves "/D" and the like, which keeps the expected values
        // free of the temporary path. The two games called mid show that equal names are ordered
        // by directory.
        order.push_back(installed->Games.front()->Name + " " + installed->Installation->Directory.substr(games.size()));
    }
    // Case beside case (small letters first), numbers as numbers, accents under their letters.
    EXPECT_EQ(order, (std::vector<std::string>{"alpha /D", "Alpha /C", "beta /F", "Beta /E", "Half-Life 2 /I",
                                               "Half-Life 10 /H", "mid /B", "mid /G", "Ōkami /J", "zeta /A"}));
}

TEST_F(IdentityTest, UserDefinitionShadowsBuiltinBeforeTheExecutableIsTested) {
    writeTestFile(games + "/One/builtin.exe", "");
    writeTestFile(games + "/One/id.dat", "");
    auto identified = open({make("Builtin", "builtin.exe", "id.dat")});
    EXPECT_EQ(namesAt(*identified, games + "/One"), (std::vector<std::string>{"Builtin"}));
    // Mine has the same identifier as Builtin but an executable that is not there. The shadowing
    // is settled first, so the lookup does not fall back to Builtin and no game is found.
    ASSERT_TRUE(identified->Store(make("Mine", "mine.exe", "id.dat"), games + "/One"));
    EXPECT_TRUE(namesAt(*identified, games + "/One").empty());
    // Remove takes the identifier file, not the name of the game. With the user definition gone,
    // the built-in one is in force again.
    ASSERT_TRUE(identified->Remove("id.dat"));
    EXPECT_EQ(namesAt(*identified, games + "/One"), (std::vector<std::string>{"Builtin"}));
    EXPECT_TRUE(identified->UserGames().empty());
}

TEST_F(IdentityTest, SetDirectoriesRescansAndLeavesOutWhatCannotBeScanned) {
    writeTestFile(games + "/One/a.exe", "");
    writeTestFile(dir.file("Other/Two/a.exe"), "");
    auto identified = open({make("A", "a.exe", "a.exe")});
    // The parent pattern and the plain path both lead to Other/Two, yet it must be listed once.
    ASSERT_TRUE(identified->SetDirectories({dir.file("Other") + "/*", dir.file("Other/Two")}));
    EXPECT_EQ(identified->InstalledGames().size(), 1u);  // one entry per distinct directory
    // The new directories replace the earlier ones instead of adding to them, so One is no longer
    // known.
    EXPECT_EQ(identified->Get(games + "/One"), nullptr);
    // The doubled slash stops the first directory from being scanned. The call succeeds all the
    // same, One is scanned, and the failure is told in a note.
    ASSERT_TRUE(identified->SetDirectories({dir.path() + "//Other/Two", games + "/One"}));
    EXPECT_EQ(identified->Get(dir.file("Other/Two")), nullptr);
    EXPECT_NE(identified->Get(games + "/One"), nullptr);
    ASSERT_EQ(identified->collection().Notes().size(), 1u);
    EXPECT_TRUE(identified->collection().Notes()[0].starts_with(dir.path() + "//Other/Two is left out: "));
}

TEST_F(IdentityTest, ValidateUpdateStatuses) {
    writeTestFile(games + "/One/game.exe", "");
    writeTestFile(games + "/One/data.pak", "");
    writeTestFile(games + "/Unknown/thing.exe", "");
    // Known will be found at One. The second definition matches no installation and is there so
    // that its identifier file can be proposed for One.
    auto identified = open({make("Known", "game.exe", "data.pak"), make("No picture", "x.exe", "nopic.dat", "")});
    const std::string one = games + "/One";

    // Turns a failed check into a test failure and hands back the statuses. A bad field is
    // reported inside the result, so the call itself is expected to succeed for every input below.
    auto statuses = [&](std::string_view name, std::string_view exe, std::string_view id, std::string_view url,
                        const std::string& path) {
        auto result = identified->ValidateUpdate(name, exe, id, url, path);
        EXPECT_TRUE(result) << result.error().message();
        return *result;
    };
    using enum ValidationStatus;
    auto r = statuses("X", "game.exe", "data.pak", "", one);
    EXPECT_EQ(r.nameStatus, Complete);
    EXPECT_EQ(r.executableStatus, Complete);
    EXPECT_EQ(r.identifierStatus, Complete);
    EXPECT_EQ(r.iconStatus, Complete);  // the existing definition's picture is kept
    EXPECT_EQ(r.conflictName, "Known");
    EXPECT_FALSE(r.conflictFound);

    // A name made only of spaces counts as not yet filled in, which is Incomplete and not Error.
    EXPECT_EQ(statuses("   ", "game.exe", "data.pak", "", one).nameStatus, Incomplete);
    // A control character, a bidirectional override, a name or file past its length: an error that says why.
    for (const auto& [name, why] : {std::pair{std::string("a\nb"), "holds a control character (U+000A)"},
                                    {"a\x07" "b", "holds a control character (U+0007)"},
                                    {"\xE2\x80\xAE" "exe.ti", "holds a bidirectional formatting character (U+202E)"},
                                    {std::string(300, 'n'), "is too long (at most 256 characters)"}}) {
        // Only the name is wrong here. The fields are judged apart, so the executable is still
        // Complete.
        const auto refused = statuses(name, "game.exe", "data.pak", "", one);
        EXPECT_EQ(refused.nameStatus, Error) << why;
        EXPECT_EQ(refused.nameProblem, why);
        EXPECT_EQ(refused.executableStatus, Complete);
    }
    const auto longFile = statuses("X", std::string(2000, 'f'), "data.pak", "", one);
    EXPECT_EQ(longFile.executableStatus, Error);
    EXPECT_EQ(longFile.executableProblem, "is too long (at most 1024 characters)");
    EXPECT_EQ(longFile.nameProblem, "");
    EXPECT_EQ(statuses(" X ", "Game.exe", "data.pak", "", one).executableStatus, caseIgnored ? Complete : Incomplete);
    EXPECT_EQ(statuses(" X ", "gamex.exe", "data.pak", "", one).executableStatus, Incomplete);
    EXPECT_EQ(statuses("X", "game.exe", "other.pak", "  ", one).iconStatus, Incomplete);
    EXPECT_EQ(statuses("X", "game.exe", "other.pak", "http://x\n", one).iconStatus, Incomplete);
    EXPECT_EQ(statuses("X", "game.exe", "other.pak", "http://x", one).iconStatus, Complete);

    // Another definition's identifier file at an identified installation is a conflict.
    auto other = statuses("X", "game.exe", "nopic.dat", "", one);
    // nopic.dat belongs to a definition other than Known, the game found at One, so taking it
    // would clash. The file is also absent from One, which leaves identifierStatus Incomplete.
    EXPECT_EQ(other.conflictName, "No picture");
    EXPECT_TRUE(other.conflictFound);
    EXPECT_EQ(other.iconStatus, Incomplete);
    EXPECT_EQ(other.identifierStatus, Incomplete);

    // A new identifier file at an unidentified installation: no conflict.
    auto fresh = statuses("Thing", "thing.exe", "thing.exe", "http://p", games + "/Unknown");
    EXPECT_FALSE(fresh.conflictFound);
    EXPECT_EQ(fresh.conflictName, "");
}

TEST_F(IdentityTest, ConflictCheckFailures) {
    writeTestFile(games + "/One/game.exe", "");
    writeTestFile(games + "/One/data.pak", "");
    writeTestFile(games + "/Both/game.exe", "");
    writeTestFile(games + "/Both/data.pak", "");
    writeTestFile(games + "/Both/b.exe", "");
    writeTestFile(games + "/Both/b.dat", "");
    writeTestFile(games + "/None/n.exe", "");
    auto identified = open({make("Known", "game.exe", "data.pak"), make("Bee", "b.exe", "b.dat")});
    // Each path goes with the reason its check fails: it is no installation, it holds two games,
    // or it holds none. n.exe is there only to make None an installation that matches nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"/nowhere", "findConflict couldn't find installation at /nowhere"},
        {games + "/Both", "findConflict found multiple games at " + games + "/Both"},
        {games + "/None", "findConflict couldn't find game at " + games + "/None"},
    };
    for (const auto& [path, inner] : cases) {
        // data.pak already belongs to Known, so the check has to find out which game is at the
        // path, and fails if there is not exactly one. An identifier file that no definition has
        // does not fail at an unidentified installation, as ValidateUpdateStatuses shows.
        auto result = identified->ValidateUpdate("X", "game.exe", "data.pak", "", path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "ValidateUpdate couldn't check for conflicts (" + inner + ")");
    }
}

}  // namespace
