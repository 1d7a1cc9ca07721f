/*
 * Runs the program's modes in-process and checks what they return, print and leave on disk. Most
 * tests first create a TemporaryHome, whose stateDirectory is where the code under test then
 * looks, plant files there in the state they want, and only then call prepareNormalRun, or run
 * through runWith. Failures are checked by the start of the nested message, outermost caller
 * first. The generate test works instead in a temporary folder that it makes the current directory
 * for a while.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "base/files.hpp"
#include "base/gzip.hpp"
#include "run.hpp"
#include "support/temporary.hpp"

namespace {

using testsupport::TemporaryDirectory;
using testsupport::TemporaryHome;

// Runs a mode and returns what it printed and its result.
struct Outcome {
    base::Status status;
    std::string printed;
};

// Gives run a temporary file as its output stream, then reads that file back, so printed text and
// returned status can be checked separately.
Outcome runWith(const std::vector<std::string>& arguments) {
    std::FILE* out = std::tmpfile();
    Outcome outcome{marrowlume::run(arguments, out), ""};
    // The stream stands at its end after run has written, so without this the reads below would
    // find nothing.
    std::rewind(out);
    // Reading in blocks until fread returns 0 puts no limit on the output's length, and appending
    // by count keeps any zero bytes.
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) outcome.printed.append(buffer, n);
    std::fclose(out);
    return outcome;
}

TEST(HomeDirectory, CreatedOwnerOnlyAndReused) {
    TemporaryHome home;
    auto directory = marrowlume::getHomeDirectory();
    ASSERT_TRUE(directory);
    EXPECT_EQ(*directory, home.stateDirectory());
    // Where the platform yields no permission bits the check is skipped rather than failed.
    if (auto mode = testsupport::permissionBits(*directory)) {
        EXPECT_EQ(*mode, 0700u);
    }
    // The file shows that a second call takes the existing directory as it is: recreating or
    // emptying it would lose "k".
    testsupport::writeTestFile(home.stateDirectory() + "/keep", "k");
    ASSERT_TRUE(marrowlume::getHomeDirectory());
    EXPECT_EQ(testsupport::readTestFile(home.stateDirectory() + "/keep"), "k");
}

TEST(HomeDirectory, FailureNestsThroughEveryCaller) {
    TemporaryHome home;
    // A regular file under the state directory's own name makes the mkdir fail.
    testsupport::writeTestFile(home.stateDirectory(), "a file in the way");
    auto settings = marrowlume::openSettings();
    ASSERT_FALSE(settings);
    EXPECT_TRUE(settings.error().message().starts_with(
        "openSettings couldn't get home directory (openDatabase couldn't create directory (mkdir "));
    // The same failure one caller further out: run puts its own words in front, and the reason
    // travels in the status, with nothing printed.
    const Outcome outcome = runWith({});
    ASSERT_FALSE(outcome.status);
    EXPECT_TRUE(outcome.status.error().message().starts_with("run couldn't open settings (openSettings couldn't get"));
    EXPECT_EQ(outcome.printed, "");
}

// The cache steps mend what is in the stores' way rather than fail the start: a file where the picture store
// belongs is moved aside (which the run says), a directory where an unused picture would be is left alone.
TEST(NormalRun, CacheStepsMendWhatIsInTheirWay) {
    TemporaryHome home;
    TemporaryDirectory games;
    testsupport::writeTestFile(games.file("Alpha/alpha.exe"), "x");
    testsupport::writeTestFile(home.stateDirectory() + "/settings.txt", games.path() + "/*");
    testsupport::writeTestFile(home.stateDirectory() + "/images", "a file where the picture store belongs");
    // No game uses picture "ccc…", so its icon has to be gone after the same run that moves the
    // images file aside.
    testsupport::writeTestFile(home.stateDirectory() + "/icons/" + std::string(32, 'c') + "_0_0_5_5", "icon");
    auto prepared = marrowlume::prepareNormalRun();
    ASSERT_TRUE(prepared) << prepared.error().message();
    ASSERT_EQ(prepared->caches.notes.size(), 1u);
    EXPECT_TRUE(prepared->caches.notes[0].starts_with(home.stateDirectory() + "/images was not a folder: "))
        << prepared->caches.notes[0];
    EXPECT_EQ(base::statPath(home.stateDirectory() + "/images")->kind, base::EntryKind::Directory);
    EXPECT_FALSE(base::statPath(home.stateDirectory() + "/icons/" + std::string(32, 'c') + "_0_0_5_5")->exists);

    // An icon of a picture nobody uses, whose picture's name is held by a directory: pruned all the same.
    testsupport::writeTestFile(home.stateDirectory() + "/icons/" + std::string(32, 'd') + "_0_0_5_5", "icon");
    // This needs the first run's mending, since images must be a directory by now. The file inside
    // keeps the directory named like the picture from being empty, so a plain remove of it would
    // fail; the run must still succeed, without a note.
    testsupport::writeTestFile(home.stateDirectory() + "/images/" + std::string(32, 'd') + "/kept", "in the way");
    prepared = marrowlume::prepareNormalRun();
    ASSERT_TRUE(prepared) << prepared.error().message();
    EXPECT_TRUE(prepared->caches.notes.empty());
    EXPECT_FALSE(base::statPath(home.stateDirectory() + "/icons/" + std::string(32, 'd') + "_0_0_5_5")->exists);
}

TEST(RefreshMode, ChosenAfterSettingsAndDatabaseOpen) {
    TemporaryHome home;
    // One line is not a whole definition, so opening the database fails. That this error comes
    // back, although a mode and surplus words were given, shows that the database is opened before
    // the mode does its work.
    testsupport::writeTestFile(home.stateDirectory() + "/games.txt", "broken\n");
    const Outcome outcome = runWith({"refreshImageIDs", "extra", "words"});
    ASSERT_FALSE(outcome.status);
    EXPECT_TRUE(outcome.status.error().message().starts_with("run couldn't open database ("));
}

TEST(NormalRun, StartsOverFoldersThatCannotBeScannedBlankLinesAndLeftTemporaries) {
    TemporaryHome home;
    TemporaryDirectory games;
    const std::string state = home.stateDirectory();
    testsupport::writeTestFile(games.file("Good/good.exe"), "g");
    testsupport::writeTestFile(games.file("Other/other.exe"), "o");
    // A hand-typed doubled "/" names a folder that cannot be scanned as an installation of its own.
    testsupport::writeTestFile(state + "/settings.txt", games.path() + "/*\n" + games.path() + "//Other");
    // An editor's blank lines after the last definition.
    testsupport::writeTestFile(state + "/games.txt",
                               "Good\ngood.exe\ngood.exe\n" + std::string(32, 'a') + "_0_0_10_10\n-\n\n\n");
    // Temporaries of writes that a killed run left, and one of a writer that still runs (this process).
    const std::string own = std::to_string(testsupport::currentProcess());
    // The names are a dot, the target's name, ".tmp-", a process number and a last number. The
    // test relies on no process having the number 99999999. The state directory, images and icons
    // are each covered.
    const std::vector<std::string> left = {state + "/.games.txt.tmp-99999999-0", state + "/.settings.txt.tmp-99999999-3",
                                           state + "/images/." + std::string(32, 'b') + ".tmp-99999999-1",
                                           state + "/icons/." + std::string(32, 'b') + "_0_0_1_1.tmp-99999999-2"};
    for (const std::string& path : left) testsupport::writeTestFile(path, "half");
    testsupport::writeTestFile(state + "/.games.txt.tmp-" + own + "-7", "being written");
    // A leading dot alone must not be enough to get a file removed: this name lacks the ".tmp-"
    // part.
    testsupport::writeTestFile(state + "/images/.notes", "not a temporary");

    auto prepared = marrowlume::prepareNormalRun();
    ASSERT_TRUE(prepared) << prepared.error().message();
    const auto identified = prepared->identified->IdentifiedInstallations();
    // Other is not counted, as games.txt defines only Good.
    ASSERT_EQ(identified.size(), 1u);
    EXPECT_EQ(identified[0]->Games.front()->Name, "Good");
    const auto& notes = prepared->identified->collection().Notes();
    ASSERT_EQ(notes.size(), 1u);
    // The note gives the folder as it was typed, doubled slash included.
    EXPECT_TRUE(notes[0].starts_with(games.path() + "//Other is left out: it could not be read (")) << notes[0];
    for (const std::string& path : left) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(state + "/.games.txt.tmp-" + own + "-7"));
    EXPECT_TRUE(std::filesystem::exists(state + "/images/.notes"));
}

TEST(NormalRun, FailingStepsNestTheirMessages) {
    TemporaryHome home;
    // A directory named settings.txt exists but can't be read as a file. With no list argument,
    // generateBuiltins needs the settings and so meets the failure.
    testsupport::makeDirectories(home.stateDirectory() + "/settings.txt");
    Outcome outcome = runWith({"generateBuiltins"});
    ASSERT_FALSE(outcome.status);
    EXPECT_TRUE(outcome.status.error().message().starts_with(
        "run couldn't get directories (geDirectories couldn't read settings file ("));
}

TEST(GenerateMode, WritesTheFragmentNamedByTheUTCMinute) {
    TemporaryDirectory dir;
    testsupport::writeTestFile(dir.file("list.txt"), "Name\ngame.exe\ngame.exe\nid_0_0_1_1\nhttp://x\n");
    const auto previous = std::filesystem::current_path();
    // The fragment is written to the current directory. The old one is restored before the first
    // ASSERT, because a failing ASSERT leaves the test at once and would strand later tests in a
    // deleted folder.
    std::filesystem::current_path(dir.path());
    const Outcome first = runWith({"generateBuiltins", dir.file("list.txt")});
    const Outcome second = runWith({"generateBuiltins", dir.file("list.txt")});
    std::filesystem::current_path(previous);
    ASSERT_TRUE(first.status) << first.status.error().message();
    ASSERT_TRUE(second.status);
    EXPECT_EQ(first.printed, "");

    std::vector<std::string> outputs;
    const auto entries = base::readDirectory(dir.path());
    ASSERT_TRUE(entries);
    for (const auto& entry : *entries) {
        if (entry.name != "list.txt") outputs.push_back(entry.name);
    }
    ASSERT_GE(outputs.size(), 1u);  // two runs in one minute share one file
    // Two files appear when the minute changes between the runs, for instance from second 59 to
    // second 0.
    ASSERT_LE(outputs.size(), 2u);
    const std::string& name = outputs.back();
    // The shape is YYYY-MM-DD HH:MM, which is 4+1+2+1+2+1+2+1+2 = 16 characters, with the space at
    // index 10 and the time's separator at 13.
    ASSERT_EQ(name.size(), 16u) << name;
    EXPECT_EQ(name[4], '-');
    EXPECT_EQ(name[10], ' ');
#ifdef _WIN32
    // Windows doesn't allow a colon in file names.
    EXPECT_EQ(name[13], '-');
#else
    EXPECT_EQ(name[13], ':');
#endif
    const std::string fragment = testsupport::readTestFile(dir.file(name));
    // The doubled backslashes expect the escapes as text: the fragment is C++ source whose string
    // begins with the two bytes that open gzip data.
    EXPECT_TRUE(fragment.starts_with("extern const char builtinGameProperties[] = \"\\x1f\\x8b"));
    if (auto mode = testsupport::permissionBits(dir.file(name))) {
        EXPECT_EQ(*mode, 0600u);
    }

    const Outcome missing = runWith({"generateBuiltins", dir.file("nothing.txt")});
    ASSERT_FALSE(missing.status);
    EXPECT_TRUE(missing.status.error().message().starts_with("run couldn't read game list (open "));
}

}  // namespace
