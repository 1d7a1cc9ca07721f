/*
 * Checks how directory specifications become a list of installations, each with its files and
 * total size. A specification is parsed into a path and a flag saying whether the path itself or
 * its subdirectories are meant; NewCollection and SetDirectories then scan what is found, and each
 * SetDirectories replaces the earlier list. Folders that are missing are skipped silently, while
 * those that exist but cannot be read are left out with a note, and neither makes the scan fail.
 * The tests build real directory trees, some with links, closed permissions or very long paths,
 * and compare the results in order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/files.hpp"
#include "game/installation.hpp"
#include "support/temporary.hpp"

namespace {

using testsupport::TemporaryDirectory;
using testsupport::writeTestFile;

// Keeps the order of the collection, so the comparisons below check the order of the installations
// as well as which ones are there.
std::vector<std::string> directories(const game::InstallationCollection& collection) {
    std::vector<std::string> result;
    for (const auto& installation : collection.All()) result.push_back(installation->Directory);
    return result;
}

// Copies the files in the order the installation holds them, without sorting, so that tests can
// check the walk order.
std::vector<std::string> files(const game::Installation& installation) {
    return {installation.Files.begin(), installation.Files.end()};
}

TEST(DirectorySpecification, Parsing) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"C:/Games/*", "C:/Games", true},   {"C:/Games*", "C:/Games", true}, {"C:/Games/", "C:/Games", false},
        {"C:/Games", "C:/Games", false},    {"C:/Games//", "C:/Games/", false}, {"C:/Games/*/", "C:/Games/*", false},
        {"*", "", true},                     {" C:/x \r", " C:/x \r", false},
    };
    for (const auto& [text, path, parent] : cases) {
        const auto parsed = game::parseDirectorySpecification(text);
        EXPECT_EQ(parsed.path, path) << text;
        EXPECT_EQ(parsed.isParent, parent) << text;
    }
}

// Windows users write "D:\Games\*": there it means "D:/Games/*"; elsewhere a backslash belongs to a name.
TEST(DirectorySpecification, BackslashesSeparateOnWindowsOnly) {
    TemporaryDirectory dir;
    writeTestFile(dir.file("Games/Alpha/alpha.exe"), "a");
    const auto backslashed = [](std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    };
#ifdef _WIN32
    EXPECT_EQ(game::parseDirectorySpecification("C:\\Games\\*").path, "C:/Games");
    // The parent pattern and the plain path both give Alpha, hence the same directory twice,
    // written with forward slashes.
    auto collection = game::NewCollection({backslashed(dir.file("Games")) + "\\*", backslashed(dir.file("Games/Alpha"))});
    ASSERT_TRUE(collection) << collection.error().message();
    EXPECT_EQ(directories(**collection), (std::vector<std::string>{dir.file("Games/Alpha"), dir.file("Games/Alpha")}));
    EXPECT_EQ(files(*(*collection)->All()[0]), std::vector<std::string>{"alpha.exe"});
#else
    const auto parsed = game::parseDirectorySpecification("C:\\Games\\*");
    // The star still marks a parent, but the backslash before it is no separator here and stays in
    // the path.
    EXPECT_EQ(parsed.path, "C:\\Games\\");
    EXPECT_TRUE(parsed.isParent);
    // The whole backslashed text names a directory that does not exist, so the scan succeeds and
    // finds nothing.
    auto collection = game::NewCollection({backslashed(dir.file("Games")) + "\\*"});
    ASSERT_TRUE(collection);
    EXPECT_TRUE((*collection)->All().empty());
#endif
}

TEST(InstallationCollection, ParentCollectionsAndTheirRemoval) {
    TemporaryDirectory dir;
    const std::string games = dir.file("Games");
    writeTestFile(games + "/Alpha/alpha.exe", "aaaa");
    writeTestFile(games + "/Store/Beta/beta.exe", "bb");
    writeTestFile(games + "/readme.txt", "r");
    auto collection = game::NewCollection({games + "/*", games + "/Store/*"});
    ASSERT_TRUE(collection) << collection.error().message();
    EXPECT_EQ(directories(**collection), (std::vector<std::string>{games + "/Alpha", games + "/Store/Beta"}));

    // Games is named both plainly and as a parent, and being a parent wins even though the plain
    // form comes first. Store is no longer a parent, so it returns as an installation.
    ASSERT_TRUE((*collection)->SetDirectories({games, games + "/*"}));
    EXPECT_EQ(directories(**collection), (std::vector<std::string>{games + "/Alpha", games + "/Store"}));

    // Missing directories and empty specifications are skipped; the same plain directory twice gives two.
    ASSERT_TRUE((*collection)->SetDirectories({dir.file("missing"), "", games + "/Alpha", games + "/Alpha/"}));
    // The trailing slash is dropped in parsing, so both specifications give the same path.
    EXPECT_EQ(directories(**collection), (std::vector<std::string>{games + "/Alpha", games + "/Alpha"}));
    // With two installations at one path, the lookup returns the first.
    EXPECT_EQ((*(*collection)->Installation(games + "/Alpha")).get(), (*collection)->All()[0].get());
    EXPECT_EQ((*collection)->Installation("nowhere").error().message(),
              "Installation couldn't find an installation for the path nowhere");
}

TEST(InstallationCollection, FilesInWalkOrderWithSizes) {
    TemporaryDirectory dir;
    const std::string root = dir.file("Game");
    writeTestFile(root + "/b/x.dat", "123");
    writeTestFile(root + "/b.txt", "12345");
    writeTestFile(root + "/bin/win64/game.exe", "1");
    writeTestFile(root + "/Z", "");
    std::filesystem::create_directory(dir.file("Empty"));
    auto collection = game::NewCollection({root, dir.file("Empty")});
    ASSERT_TRUE(collection);
    const auto& game = *(*collection)->All()[0];
    // Each directory is walked in byte order of its entries, so Z comes before b, and b is entered
    // before b.txt is listed. Sorting the whole paths would put "b.txt" before "b/x.dat", since a
    // dot sorts before a slash.
    EXPECT_EQ(files(game), (std::vector<std::string>{"Z", "b/x.dat", "b.txt", "bin/win64/game.exe"}));
    // The sum of the file contents: 0 for Z, 3 for x.dat, 5 for b.txt and 1 for game.exe.
    EXPECT_EQ(game.Size, 9);
    EXPECT_EQ(game.Name(), "Game");
    EXPECT_TRUE(game.ContainsFile("bin/win64/game.exe"));
#ifdef _WIN32
    EXPECT_TRUE(game.ContainsFile("BIN/Win64/Game.exe"));  // as Windows compares names
#else
    EXPECT_FALSE(game.ContainsFile("bin/win64/Game.exe"));
#endif
    // The whole relative path must match; the beginning of a file's name is not enough.
    EXPECT_FALSE(game.ContainsFile("bin/win64/game.ex"));
    // A directory without files is still an installation, in contrast to one that does not exist.
    const auto& empty = *(*collection)->All()[1];
    EXPECT_EQ(empty.Size, 0);
    EXPECT_TRUE(empty.Files.empty());
    EXPECT_TRUE((*collection)->IncludesFile(root, "b.txt"));
    // The path is compared as given. The trailing slash that a specification may have is not
    // dropped in this lookup.
    EXPECT_FALSE((*collection)->IncludesFile(root + "/", "b.txt"));
}

TEST(InstallationCollection, ParentListingKeepsOnlyRealDirectories) {
    TemporaryDirectory dir;
    writeTestFile(dir.file("Parent/b/x.dat"), "x");
    writeTestFile(dir.file("Parent/b.txt"), "t");
    writeTestFile(dir.file("elsewhere/y"), "y");
    if (!testsupport::makeDirectoryLink(dir.file("elsewhere"), dir.file("Parent/link"))) GTEST_SKIP() << "no directory links here";
    auto collection = game::NewCollection({dir.file("Parent") + "/*"});
    ASSERT_TRUE(collection);
    // The link leads to a directory but is not one itself, so it is left out just like the file
    // b.txt.
    EXPECT_EQ(directories(**collection), (std::vector<std::string>{dir.file("Parent/b")}));
}

TEST(InstallationCollection, LinksInsideAreFilesOfTheirOwnSize) {
    TemporaryDirectory dir;
    writeTestFile(dir.file("target/big"), std::string(1000, 'x'));
    writeTestFile(dir.file("Game/a.exe"), "a");
    if (!testsupport::makeDirectoryLink(dir.file("target"), dir.file("Game/data"))) GTEST_SKIP() << "no directory links here";
    auto collection = game::NewCollection({dir.file("Game")});
    ASSERT_TRUE(collection);
    const auto& game = *(*collection)->All()[0];
    // The link is listed as a single file under its own name and is not followed, so target/big
    // does not appear.
    EXPECT_EQ(files(game), (std::vector<std::string>{"a.exe", "data"}));
    // One byte for a.exe plus the size of the link, which is the length of the path it holds. The
    // 1000 bytes behind the link are not counted.
    EXPECT_EQ(game.Size, 1 + static_cast<std::int64_t>(dir.file("target").size()));
}

// A chain of directories under `root` whose whole path is longer than the system allows: it cannot be opened,
// even by root. Made and removed through the working directory, as the paths are too long to name whole.
class TooDeepTree {
public:
    // Goes down one relative step at a time. 24 names of 200 characters, each with a slash, make
    // 4824 characters, more than the 4096 that Linux takes in one path, while each single name
    // stays below the usual limit of 255. The working directory belongs to the whole process, so
    // it is put back at the end.
    explicit TooDeepTree(const std::string& root) : root_(root) {
        std::filesystem::create_directories(root_);
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        for (int i = 0; i < 24; ++i) {
            std::filesystem::create_directory(segment_);
            std::filesystem::current_path(segment_);
        }
        std::filesystem::current_path(previous);
    }
    // Goes to the bottom first and removes each directory from its parent on the way up, because
    // remove takes only empty directories. The root itself stays.
    ~TooDeepTree() {
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        for (int i = 0; i < 24; ++i) std::filesystem::current_path(segment_);
        for (int i = 0; i < 24; ++i) {
            std::filesystem::current_path("..");
            std::filesystem::remove(segment_);
        }
        std::filesystem::current_path(previous);
    }

private:
    std::filesystem::path root_;
    std::string segment_ = std::string(200, 'd');
};

TEST(InstallationCollection, FoldersThatCannotBeScannedAreLeftOutWithANote) {
    TemporaryDirectory dir;
    writeTestFile(dir.file("Games/Good/good.exe"), "g");
    writeTestFile(dir.file("Games/Locked/locked.exe"), "l");
    writeTestFile(dir.file("Closed/Inside/inside.exe"), "i");
    writeTestFile(dir.file("Single/single.exe"), "s");
    // Declared after dir and so destroyed before it: the deep chain is gone by the time the
    // temporary directory cleans up.
    std::optional<TooDeepTree> deep;
#ifndef _WIN32  // Windows reads paths of this length (LongPathsAreScannedAndListed)
    deep.emplace(dir.file("Games/Deep"));
#endif
    testsupport::PermissionsBinding binding;
    // Where permission bits do not bind, the folders stay readable, and the expectations below
    // change to match.
    if (binding.active()) {
        testsupport::setPermissionBits(dir.file("Games/Locked"), 0);
        testsupport::setPermissionBits(dir.file("Closed"), 0);
    }
    // The doubled slash names the same folder, but the paths met in the walk have a single slash
    // and so do not begin with the path given. The walk refuses them as non-children.
    const std::string doubled = dir.path() + "//Single";
    auto collection = game::NewCollection({dir.file("Games") + "/*", dir.file("Closed") + "/*", doubled});
    // Opened again before the first ASSERT, which may leave the test early and would then leave
    // folders that the clean-up cannot enter.
    if (binding.active()) {
        testsupport::setPermissionBits(dir.file("Games/Locked"), 0700);
        testsupport::setPermissionBits(dir.file("Closed"), 0700);
    }
    ASSERT_TRUE(collection) << collection.error().message();
    if (binding.active()) {
        EXPECT_EQ(directories(**collection), (std::vector<std::string>{dir.file("Games/Good")}));
    } else {  // read as any other folder
        EXPECT_EQ(directories(**collection),
                  (std::vector<std::string>{dir.file("Games/Good"), dir.file("Games/Locked"), dir.file("Closed/Inside")}));
    }

    // These are beginnings of notes, not whole ones. Those for unreadable folders stop at the
    // bracket, after which the reason given by the system follows and may differ between systems.
    std::vector<std::string> expected;
#ifndef _WIN32
    expected.push_back(dir.file("Games/Deep") + " is left out: it could not be read (getInstallation couldn't walk " +
                       dir.file("Games/Deep") + " (");
#endif
    if (binding.active()) {
        expected.push_back(dir.file("Games/Locked") + " is left out: it could not be read (getInstallation couldn't walk " +
                           dir.file("Games/Locked") + " (");
        expected.push_back(dir.file("Closed") + " is left out: it could not be read (subdirectories couldn't find files in " +
                           dir.file("Closed") + " (");
    }
    expected.push_back(doubled + " is left out: it could not be read (getInstallation couldn't walk " + doubled +
                       " (getInstallation found non-child " + dir.file("Single/single.exe") + " in " + doubled + "))");
    std::vector<std::string> notes = (*collection)->Notes();
    // Sorting both lists pairs each note with its expected beginning, whatever order the scan
    // wrote them in.
    std::sort(notes.begin(), notes.end());
    std::sort(expected.begin(), expected.end());
    // Must be an ASSERT, because the loop below uses the index of one list for both.
    ASSERT_EQ(notes.size(), expected.size()) << ::testing::PrintToString(notes);
    for (std::size_t k = 0; k < notes.size(); ++k) EXPECT_TRUE(notes[k].starts_with(expected[k])) << notes[k];

    // A rescan that reads everything leaves no note.
    ASSERT_TRUE((*collection)->SetDirectories({dir.file("Single")}));
    EXPECT_EQ(directories(**collection), (std::vector<std::string>{dir.file("Single")}));
    EXPECT_TRUE((*collection)->Notes().empty());
}

TEST(InstallationCollection, LongPathsAreScannedAndListed) {
    // Well beyond the 260 characters of a plain Windows path, with a name outside ASCII on the way.
    TemporaryDirectory dir;
    const std::string game = dir.file("Game");
    std::vector<std::string> directories{game};
    std::string relative;
    // Each round adds a slash and a segment of 58 bytes: 50 letters, 7 for the accented part with
    // its dashes, and a digit. The digit is the number of directories so far, so no two segments
    // are the same. The list keeps every level for the removal at the end.
    while (directories.back().size() < 400) {
        const std::string segment = std::string(50, 'd') + "-\xc3\xa9t\xc3\xa9-" + std::to_string(directories.size());
        relative += segment + "/";
        directories.push_back(directories.back() + "/" + segment);
    }
    const std::string deepest = directories.back();
    ASSERT_TRUE(base::createDirectories(deepest));
    ASSERT_TRUE(base::writeFile(deepest + "/game.exe", "abc"));

    auto collection = game::NewCollection({game});
    ASSERT_TRUE(collection) << collection.error().message();
    ASSERT_EQ((*collection)->All().size(), 1u);
    // relative already ends with a slash, so adding the file name gives the path as seen from the
    // game's directory.
    EXPECT_EQ(files(*(*collection)->All()[0]), (std::vector<std::string>{relative + "game.exe"}));
    EXPECT_EQ((*collection)->All()[0]->Size, 3);
    // The same path length must also work for listing, reading and asking for the status of a file
    // directly, not just for the scan.
    const auto listed = base::readDirectory(deepest);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "game.exe");
    EXPECT_EQ(base::readFile(deepest + "/game.exe").value_or(""), "abc");
    const auto status = base::statPath(deepest + "/game.exe");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exists);

    // Removed here, through the same calls: the temporary directory's own clean-up may not reach this deep.
    ASSERT_TRUE(base::removeFile(deepest + "/game.exe"));
    // Deepest first, since a directory must be empty before it can be removed. removeFile is used
    // for directories as well as files.
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
        ASSERT_TRUE(base::removeFile(*it)) << *it;
    }
}

TEST(InstallationCollection, SpecificationsHoldingNulNameNoDirectory) {
    // Cut at the NUL, Games\0/* listed Games under ever longer names that all led back to it: the scan never ended.
    TemporaryDirectory dir;
    writeTestFile(dir.file("Games/Alpha/alpha.exe"), "a");
    // Built from a count and a character, because a string made from the literal "\0" would end at
    // the NUL and be empty.
    const std::string nul(1, '\0');
    // One parent pattern and one plain path, so that both ways of scanning meet the NUL. Cut short
    // there, each would name the existing Games folder; taken whole, they name nothing and are
    // skipped like missing directories.
    auto collection = game::NewCollection({dir.file("Games") + nul + "/*", dir.file("Games") + nul + "/Alpha"});
    ASSERT_TRUE(collection) << collection.error().message();
    EXPECT_TRUE((*collection)->All().empty());
}

}  // namespace
