/*
 * Checks that a directory list passes between a text file and a vector of strings with nothing
 * trimmed: entries are joined by line feeds on writing and split at them on reading. Each test
 * points newSettings at a path in its own temporary directory, then compares getDirectories or the
 * file's bytes with the expected list. A path with no file yields the defaults, while a path that
 * is there but cannot be read yields an error.
 */
#include <gtest/gtest.h>


#include "base/files.hpp"
#include "settings.hpp"
#include "support/temporary.hpp"

namespace {

using marrowlume::newSettings;
using testsupport::TemporaryDirectory;

TEST(Settings, DefaultsWhenThereIsNoFileAndNoFileIsMade) {
    TemporaryDirectory dir;
    auto settings = newSettings(dir.file("settings.txt"));
    auto directories = settings.getDirectories();
    ASSERT_TRUE(directories);
    EXPECT_EQ(*directories, marrowlume::getDefaultDirectories());
    ASSERT_EQ(directories->size(), 6u);
    EXPECT_EQ((*directories)[0], "C:/Program Files (x86)/Steam/steamapps/common/*");
    EXPECT_EQ((*directories)[1], "C:/Program Files (x86)/3DRealms*");
    EXPECT_EQ((*directories)[5], "C:/Program Files (x86)/Starcraft II");
    EXPECT_FALSE(base::statPath(dir.file("settings.txt"))->exists);
    // A caller's change to its copy does not reach later calls.
    auto copy = marrowlume::getDefaultDirectories();
    copy.clear();
    EXPECT_EQ(marrowlume::getDefaultDirectories().size(), 6u);
}

TEST(Settings, FileIsSplitAtEveryLineFeed) {
    TemporaryDirectory dir;
    // N line feeds give N + 1 entries: "C:/A\nC:/B\n" holds two, so an empty third entry follows,
    // and empty content gives one empty entry.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"C:/A\nC:/B\n", {"C:/A", "C:/B", ""}},
        {"", {""}},
        {"C:/A\r\nC:/B\r\nC:/C", {"C:/A\r", "C:/B\r", "C:/C"}},
        {"  padded  \n\n", {"  padded  ", "", ""}},
    };
    for (const auto& [content, expected] : cases) {
        testsupport::writeTestFile(dir.file("settings.txt"), content);
        EXPECT_EQ(*newSettings(dir.file("settings.txt")).getDirectories(), expected);
    }
}

TEST(Settings, SetDirectoriesWritesTheListOwnerOnly) {
    TemporaryDirectory dir;
    auto settings = newSettings(dir.file("settings.txt"));
    const std::vector<std::string> list{"C:/Games/*", " D:/Other ", "E:/x"};
    ASSERT_TRUE(settings.setDirectories(list));
    EXPECT_EQ(*settings.getDirectories(), list);
    EXPECT_EQ(testsupport::readTestFile(dir.file("settings.txt")), "C:/Games/*\n D:/Other \nE:/x");
    if (auto mode = testsupport::permissionBits(dir.file("settings.txt"))) {
        EXPECT_EQ(*mode, 0600u);
    }

    // The file now exists but is empty, so reading gives one empty entry, neither the defaults nor
    // an empty list.
    ASSERT_TRUE(settings.setDirectories({}));
    EXPECT_EQ(testsupport::readTestFile(dir.file("settings.txt")), "");
    EXPECT_EQ(*settings.getDirectories(), std::vector<std::string>{""});
}

TEST(Settings, Failures) {
    TemporaryDirectory dir;
    // A directory at the settings path is not a missing file, so the defaults must not hide the
    // failure.
    testsupport::makeDirectories(dir.file("settings.txt"));
    auto settings = newSettings(dir.file("settings.txt"));
    auto read = settings.getDirectories();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message().starts_with("geDirectories couldn't read settings file ("));
    auto written = settings.setDirectories({"x"});
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().message().starts_with("deleteDirectory couldn't save settings (setDirectories couldn't write file ("));

    testsupport::writeTestFile(dir.file("plain"), "");
    // The hex escape ends at the slash, which is no hex digit, so the folder's name is the single
    // byte 1.
    auto inspected = newSettings(dir.file("plain") + "/\x01/settings.txt").getDirectories();
    EXPECT_TRUE(inspected);  // a path under a file does not exist: defaults
}

}  // namespace
