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

Outcome runWith(const std::vector<std::string>& arguments) {
    std::FILE* out = std::tmpfile();
    Outcome outcome{marrowlume::run(arguments, out), ""};
    std::rewind(out);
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
    if (auto mode = testsupport::permissionBits(*directory)) EXPECT_EQ(*mode, 0700u);
    testsupport::writeTestFile(home.stateDirectory() + "/keep", "k");
    ASSERT_TRUE(marrowlume::getHomeDirectory());
    EXPECT_EQ(testsupport::readTestFile(home.stateDirectory() + "/keep"), "k");
}

TEST(HomeDirectory, FailureNestsThroughEveryCaller) {
    TemporaryHome home;
    testsupport::writeTestFile(home.stateDirectory(), "a file in the way");
    auto settings = marrowlume::openSettings();
    ASSERT_FALSE(settings);
    EXPECT_TRUE(settings.error().message().starts_with(
        "openSettings couldn't get home directory (openDatabase couldn't create directory (mkdir "));
    const Outcome outcome = runWith({});
    ASSERT_FALSE(outcome.status);
    EXPECT_TRUE(outcome.status.error().message().starts_with("run couldn't open settings (openSettings couldn't get"));
    EXPECT_EQ(outcome.printed, "");
}

TEST(NormalRun, CacheStepsFailBeforeTheServiceStarts) {
    TemporaryHome home;
    TemporaryDirectory games;
    testsupport::writeTestFile(games.file("Alpha/alpha.exe"), "x");
    testsupport::writeTestFile(home.stateDirectory() + "/settings.txt", games.path() + "/*");
    testsupport::writeTestFile(home.stateDirectory() + "/images", "a file where the picture store belongs");
    Outcome outcome = runWith({});
    ASSERT_FALSE(outcome.status);
    EXPECT_TRUE(outcome.status.error().message().starts_with(
        "run couldn't open the icon cache (openIconCache couldn't open local image store (NewCache couldn't create "
        "directory ("))
        << outcome.status.error().message();
    EXPECT_EQ(outcome.printed, "");

    std::filesystem::remove(home.stateDirectory() + "/images");
    // An icon of a picture nobody uses, whose picture's name is held by a directory that cannot be removed.
    testsupport::writeTestFile(home.stateDirectory() + "/icons/" + std::string(32, 'c') + "_0_0_5_5", "icon");
    testsupport::writeTestFile(home.stateDirectory() + "/images/" + std::string(32, 'c') + "/kept", "in the way");
    outcome = runWith({});
    ASSERT_FALSE(outcome.status);
    EXPECT_TRUE(outcome.status.error().message().starts_with("run couldn't prune cache (pruneCache couldn't remove image ("))
        << outcome.status.error().message();
}

TEST(RefreshMode, ChosenAfterSettingsAndDatabaseOpen) {
    TemporaryHome home;
    testsupport::writeTestFile(home.stateDirectory() + "/games.txt", "broken\n");
    const Outcome outcome = runWith({"refreshImageIDs", "extra", "words"});
    ASSERT_FALSE(outcome.status);
    EXPECT_TRUE(outcome.status.error().message().starts_with("run couldn't open database ("));
}

TEST(NormalRun, FailingStepsNestTheirMessages) {
    TemporaryHome home;
    TemporaryDirectory games;
    testsupport::writeTestFile(games.file("Alpha/alpha.exe"), "x");
    testsupport::writeTestFile(home.stateDirectory() + "/settings.txt", games.path() + "//Alpha");
    Outcome outcome = runWith({"compareImages", "only-one"});
    ASSERT_FALSE(outcome.status);
    EXPECT_TRUE(outcome.status.error().message().starts_with(
        "run couldn't open the collection (NewCollection couldn't set directories (NewCollection couldn't find games"));

    std::filesystem::remove(home.stateDirectory() + "/settings.txt");
    testsupport::makeDirectories(home.stateDirectory() + "/settings.txt");
    outcome = runWith({"generateBuiltins"});
    ASSERT_FALSE(outcome.status);
    EXPECT_TRUE(outcome.status.error().message().starts_with(
        "run couldn't get directories (geDirectories couldn't read settings file ("));
}

TEST(GenerateMode, WritesTheFragmentNamedByTheUTCMinute) {
    TemporaryDirectory dir;
    testsupport::writeTestFile(dir.file("list.txt"), "Name\ngame.exe\ngame.exe\nid_0_0_1_1\nhttp://x\n");
    const auto previous = std::filesystem::current_path();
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
    ASSERT_LE(outputs.size(), 2u);
    const std::string& name = outputs.back();
    ASSERT_EQ(name.size(), 16u) << name;
    EXPECT_EQ(name[4], '-');
    EXPECT_EQ(name[10], ' ');
#ifdef _WIN32
    EXPECT_EQ(name[13], '-');
#else
    EXPECT_EQ(name[13], ':');
#endif
    const std::string fragment = testsupport::readTestFile(dir.file(name));
    EXPECT_TRUE(fragment.starts_with("extern const char builtinGameProperties[] = \"\\x1f\\x8b"));
    if (auto mode = testsupport::permissionBits(dir.file(name))) EXPECT_EQ(*mode, 0600u);

    const Outcome missing = runWith({"generateBuiltins", dir.file("nothing.txt")});
    ASSERT_FALSE(missing.status);
    EXPECT_TRUE(missing.status.error().message().starts_with("run couldn't read game list (open "));
}

}  // namespace
