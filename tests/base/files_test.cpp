#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "base/files.hpp"
#include "support/temporary.hpp"

namespace {

using testsupport::TemporaryDirectory;
using testsupport::writeTestFile;

TEST(Files, WriteFileReplacesWholeWithOwnerOnlyPermissionsAndNoLeftovers) {
    TemporaryDirectory dir;
    const std::string path = dir.file("settings.txt");
    ASSERT_TRUE(base::writeFile(path, "first version, rather long"));
    ASSERT_TRUE(base::writeFile(path, "second"));
    EXPECT_EQ(*base::readFile(path), "second");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto entries = base::readDirectory(dir.path());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "settings.txt");
}

TEST(Files, FailedReplacementLeavesTargetAndNoTemporary) {
    TemporaryDirectory dir;
    const std::string path = dir.file("games.txt");
    ASSERT_TRUE(base::writeFile(path, "kept"));
    {
        auto replacement = base::FileReplacement::create(path);
        ASSERT_TRUE(replacement);
        ASSERT_TRUE((*replacement)->write("half written"));
        // dropped without commit
    }
    EXPECT_EQ(*base::readFile(path), "kept");
    EXPECT_EQ(base::readDirectory(dir.path())->size(), 1u);
}

TEST(Files, CreateDirectoriesMakesParentsOwnerOnly) {
    TemporaryDirectory dir;
    const std::string path = dir.file("a/b/c");
    ASSERT_TRUE(base::createDirectories(path));
    ASSERT_TRUE(base::createDirectories(path));
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    writeTestFile(dir.file("file"), "x");
    EXPECT_FALSE(base::createDirectories(dir.file("file")));
}

TEST(Files, WalkIsDepthFirstInByteOrderWithoutFollowingLinks) {
    TemporaryDirectory dir;
    writeTestFile(dir.file("root/b.txt"), "12");
    writeTestFile(dir.file("root/b/x.dat"), "123");
    writeTestFile(dir.file("root/B"), "");
    writeTestFile(dir.file("target/hidden"), "");
    std::filesystem::create_directory_symlink(dir.file("target"), dir.file("root/link"));
    std::vector<std::string> seen;
    auto walked = base::walk(dir.file("root"), [&](std::string_view path, base::EntryKind kind, std::int64_t size) {
        seen.push_back(std::string(path.substr(dir.path().size())) + (kind == base::EntryKind::Directory ? "/" : "") +
                       ":" + std::to_string(size));
        return base::ok();
    });
    ASSERT_TRUE(walked);
    const std::string linkSize = std::to_string(dir.file("target").size());
    EXPECT_EQ(seen, (std::vector<std::string>{"/root/:0", "/root/B:0", "/root/b/:0", "/root/b/x.dat:3",
                                              "/root/b.txt:2", "/root/link:" + linkSize}));
}

TEST(Files, WalkReportsUnreadableDirectory) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    TemporaryDirectory dir;
    writeTestFile(dir.file("root/locked/x"), "");
    ::chmod(dir.file("root/locked").c_str(), 0);
    auto walked = base::walk(dir.file("root"), [](std::string_view, base::EntryKind, std::int64_t) { return base::ok(); });
    EXPECT_FALSE(walked);
}

TEST(Files, StatPathTellsMissingFromFailure) {
    TemporaryDirectory dir;
    auto missing = base::statPath(dir.file("nothing"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->exists);
    writeTestFile(dir.file("plain"), "");
    auto underFile = base::statPath(dir.file("plain/child"));
    ASSERT_TRUE(underFile);
    EXPECT_FALSE(underFile->exists);
    EXPECT_EQ(base::statPath(dir.path())->kind, base::EntryKind::Directory);
}

}  // namespace
