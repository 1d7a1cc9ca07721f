/*
 * Exercises the file helpers on real temporary directories: whole-file replacement, removal of
 * left temporaries, directory creation, walking, reading and links. Results carry either a value
 * or an error, and many tests check which of the two a case gives, above all that a missing path
 * is an answer while an unreadable one is a failure. Writes go through a temporary file beside the
 * target, so several tests list or fill the directory to see what is left there.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.hpp"
#include "support/temporary.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using testsupport::TemporaryDirectory;
using testsupport::writeTestFile;

TEST(Files, WriteFileReplacesWholeWithOwnerOnlyPermissionsAndNoLeftovers) {
    TemporaryDirectory dir;
    const std::string path = dir.file("settings.txt");
    // The first text is the longer one, so any of it surviving the second write would show in the
    // read.
    ASSERT_TRUE(base::writeFile(path, "first version, rather long"));
    ASSERT_TRUE(base::writeFile(path, "second"));
    EXPECT_EQ(*base::readFile(path), "second");
    if (auto mode = testsupport::permissionBits(path)) {
        EXPECT_EQ(*mode, 0600u);
    }
    // A single entry shows that neither write left its temporary behind.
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

TEST(Files, TemporariesLeftByAKilledProcessDoNotBlockSaving) {
    TemporaryDirectory dir;
    const std::string path = dir.file("games.txt");
    std::string name;
    {
        auto replacement = base::FileReplacement::create(path);
        ASSERT_TRUE(replacement);
        // The target does not exist yet, so the temporary made by create is the only entry and
        // at(0) must be it. The name outlives the replacement, which is dropped at the end of this
        // scope.
        name = base::readDirectory(dir.path())->at(0).name;  // ".games.txt.tmp-PID-N"
    }
    // An earlier process with the same identifier left the next few names behind.
    const size_t dash = name.rfind('-');
    const int counter = std::stoi(name.substr(dash + 1));
    // Occupies the five names after the one just used: if that ended in "-3", files "-4" to "-8"
    // are made. The save below must get past names already taken instead of failing.
    for (int i = 1; i <= 5; ++i) writeTestFile(dir.file(name.substr(0, dash + 1) + std::to_string(counter + i)), "old");
    ASSERT_TRUE(base::writeFile(path, "saved"));
    EXPECT_EQ(*base::readFile(path), "saved");
}

TEST(Files, LeftTemporariesOfFinishedWritersAreRemoved) {
    TemporaryDirectory dir;
    const std::string own = std::to_string(testsupport::currentProcess());
    const std::string gone = "99999999";  // no process has this number
    // Each name is paired with whether it should be removed. A removable name has a leading dot, a
    // base name, ".tmp-", the number of a process that no longer runs, a dash and a counter; the
    // later rows each break one part of that.
    const std::pair<std::string, bool> entries[] = {
        {".games.txt.tmp-" + gone + "-0", true},
        {".settings.txt.tmp-" + gone + "-12", true},
        {".0123_1_2_3_3.tmp-" + gone + "-5", true},
        {".games.txt.tmp-" + own + "-1", false},  // its writer still runs
        {"games.txt", false},
        {".games.txt", false},
        {".games.txt.tmp-", false},
        {".games.txt.tmp-" + gone, false},
        {".games.txt.tmp-x-1", false},
        {"games.txt.tmp-" + gone + "-0", false},
    };
    for (const auto& [name, removed] : entries) writeTestFile(dir.file(name), "x");
    // This directory has a removable name but must stay, and it must not add to the counts below.
    testsupport::makeDirectories(dir.file(".d.tmp-" + gone + "-0"));

    // Only one name's temporaries, then every name's.
    EXPECT_EQ(base::removeLeftTemporaries(dir.path(), "games.txt").value_or(-1), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file(".settings.txt.tmp-" + gone + "-12")));
    // Two, not three: of the three removable files, the one for games.txt went in the call before.
    EXPECT_EQ(base::removeLeftTemporaries(dir.path()).value_or(-1), 2);
    for (const auto& [name, removed] : entries) EXPECT_EQ(std::filesystem::exists(dir.file(name)), !removed) << name;
    EXPECT_TRUE(std::filesystem::exists(dir.file(".d.tmp-" + gone + "-0")));
    EXPECT_FALSE(base::removeLeftTemporaries(dir.file("missing")));
}

TEST(Files, CreateDirectoriesMakesParentsOwnerOnly) {
    TemporaryDirectory dir;
    const std::string path = dir.file("a/b/c");
    ASSERT_TRUE(base::createDirectories(path));
    // Repeated on purpose: directories that are already there count as success.
    ASSERT_TRUE(base::createDirectories(path));
    if (auto mode = testsupport::permissionBits(dir.file("a/b"))) {
        // Looks at a parent made on the way, not at the last directory, since the restriction has
        // to hold for those too.
        EXPECT_EQ(*mode, 0700u);
    }
    writeTestFile(dir.file("file"), "x");
    EXPECT_FALSE(base::createDirectories(dir.file("file")));
}

TEST(Files, WalkIsDepthFirstInByteOrderWithoutFollowingLinks) {
    TemporaryDirectory dir;
    writeTestFile(dir.file("root/b.txt"), "12");
    writeTestFile(dir.file("root/b/x.dat"), "123");
    writeTestFile(dir.file("root/Z"), "");
    writeTestFile(dir.file("target/hidden"), "");
    const bool linked = testsupport::makeDirectoryLink(dir.file("target"), dir.file("root/link"));
    std::vector<std::string> seen;
    auto walked = base::walk(dir.file("root"), [&](std::string_view path, base::EntryKind kind, std::int64_t size) {
        // Records the path without the temporary directory's part, a slash for directories, and
        // the size, such as "/root/b/x.dat:3".
        seen.push_back(std::string(path.substr(dir.path().size())) + (kind == base::EntryKind::Directory ? "/" : "") +
                       ":" + std::to_string(size));
        return base::ok();
    });
    ASSERT_TRUE(walked);
    // 'Z' (0x5A) sorts before 'b' (0x62). Names are compared level by level, so "b" and its
    // contents come before "b.txt"; comparing whole paths would put "b.txt" first, as '.' is less
    // than '/'.
    std::vector<std::string> expected{"/root/:0", "/root/Z:0", "/root/b/:0", "/root/b/x.dat:3", "/root/b.txt:2"};
    // The link is listed as an entry whose size is the length of its target's path, and the
    // target's "hidden" file must not appear.
    if (linked) expected.push_back("/root/link:" + std::to_string(dir.file("target").size()));
    EXPECT_EQ(seen, expected);
}

TEST(Files, WalkReportsUnreadableDirectory) {
    // Some users, such as root, can read a directory whatever its mode, and the walk would then
    // succeed.
    if (!testsupport::permissionsBind()) GTEST_SKIP() << "permissions do not bind here";
    TemporaryDirectory dir;
    writeTestFile(dir.file("root/locked/x"), "");
    testsupport::setPermissionBits(dir.file("root/locked"), 0);
    auto walked = base::walk(dir.file("root"), [](std::string_view, base::EntryKind, std::int64_t) { return base::ok(); });
    EXPECT_FALSE(walked);
}

TEST(Files, StatPathTellsMissingFromFailure) {
    TemporaryDirectory dir;
    auto missing = base::statPath(dir.file("nothing"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->exists);
    writeTestFile(dir.file("plain"), "");
    // A path below a plain file makes the system report another error than a missing name does,
    // yet both must mean "does not exist".
    auto underFile = base::statPath(dir.file("plain/child"));
    ASSERT_TRUE(underFile);
    EXPECT_FALSE(underFile->exists);
    EXPECT_EQ(base::statPath(dir.path())->kind, base::EntryKind::Directory);
}

TEST(Files, ReadFileGivesEveryByteAtEverySize) {
    // Sizes around the reads' first capacity and its doublings, and an empty file.
    TemporaryDirectory dir;
    for (const size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{91233},
                              size_t{300000}}) {
        std::string content(size, '\0');
        // i * 7 alone would repeat after 256 bytes as a char; the i / 251 term shifts the pattern,
        // so that a block lost, doubled or swapped shows up. The content also holds NUL bytes.
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
        writeTestFile(dir.file("data"), content);
        auto read = base::readFile(dir.file("data"));
        ASSERT_TRUE(read) << size;
        EXPECT_EQ(*read, content) << size;
    }
}

TEST(Files, ReadFileIfExistsTellsMissingFromFailure) {
    TemporaryDirectory dir;
    writeTestFile(dir.file("plain"), "bytes");
    auto present = base::readFileIfExists(dir.file("plain"));
    // Two layers: the outer result tells failure, the inner one whether the file is there.
    ASSERT_TRUE(present && *present);
    EXPECT_EQ(**present, "bytes");
    for (const std::string& path : {dir.file("nothing"), dir.file("plain/child")}) {
        auto missing = base::readFileIfExists(path);
        ASSERT_TRUE(missing) << path << ": " << missing.error().message();
        EXPECT_FALSE(*missing) << path;
    }
    // A directory is there but cannot be read: a failure, as readFile's.
    auto directory = base::readFileIfExists(dir.path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().message(), base::readFile(dir.path()).error().message());
}

TEST(Files, WritesThroughLinksReplaceTheTargetAndKeepTheLinks) {
    testsupport::TemporaryDirectory dir;
    struct Case {
        // linkText is what the link itself stores; a relative one is resolved from the link's own
        // directory, not from the working directory.
        std::string link, target, linkText;
    };
    // An absolute link, a relative one, and a chain of two.
    for (const Case& c : {Case{"a.txt", "synced/a.txt", dir.file("synced/a.txt")},
                          Case{"b.txt", "synced/b.txt", "synced/b.txt"},
                          Case{"c.txt", "synced/c.txt", "b-to-c.txt"}}) {
        testsupport::writeTestFile(dir.file(c.target), "old");
        // The third case needs its middle link first: c.txt leads to b-to-c.txt, which leads to
        // synced/c.txt.
        if (c.linkText == "b-to-c.txt" && !testsupport::makeFileLink("synced/c.txt", dir.file("b-to-c.txt"))) GTEST_SKIP();
        if (!testsupport::makeFileLink(c.linkText, dir.file(c.link))) GTEST_SKIP() << "no symbolic links here";
        ASSERT_TRUE(base::writeFile(dir.file(c.link), "new"));
        EXPECT_TRUE(testsupport::isLink(dir.file(c.link))) << c.link;
        EXPECT_EQ(testsupport::readTestFile(dir.file(c.target)), "new") << c.link;
    }
    // A link to a file not there yet makes the file.
    ASSERT_TRUE(testsupport::makeFileLink("synced/d.txt", dir.file("d.txt")));
    // Only the file is missing here; the directory "synced" is there from the cases above.
    ASSERT_TRUE(base::writeFile(dir.file("d.txt"), "first"));
    EXPECT_TRUE(testsupport::isLink(dir.file("d.txt")));
    EXPECT_EQ(testsupport::readTestFile(dir.file("synced/d.txt")), "first");
}

#ifndef _WIN32
TEST(Files, OpenFileLimitIsRaisedToTheHardLimit) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max <= 256) GTEST_SKIP() << "no finite hard limit above 256";
    // Lowers only the soft limit, which may later be raised up to the hard limit without
    // privilege. The limit belongs to the whole process, and the call under test brings it back
    // up.
    const rlimit lowered{256, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    ASSERT_TRUE(base::raiseOpenFileLimit());
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
}
#endif

TEST(Files, PathsHoldingNulAreRefused) {
    // The system calls would see the path only up to the NUL, which names another file.
    TemporaryDirectory dir;
    writeTestFile(dir.file("data"), "kept");
    // Built by count, because appending the literal "\0" would add nothing.
    const std::string nul(1, '\0');
    EXPECT_FALSE(base::statPath(dir.file("data") + nul + "/x"));
    EXPECT_FALSE(base::readFile(dir.file("data") + nul + "/x"));
    EXPECT_FALSE(base::FileReader::openIfExists(dir.file("data") + nul + "/x"));
    EXPECT_FALSE(base::writeFile(dir.file("data") + nul, "lost"));
    EXPECT_FALSE(base::removeFile(dir.file("data") + nul));
    EXPECT_FALSE(base::createDirectories(dir.file("new") + nul + "/x"));
    EXPECT_FALSE(base::readDirectory(dir.path() + nul));
    EXPECT_FALSE(base::walk(dir.path() + nul, [](std::string_view, base::EntryKind, std::int64_t) { return base::ok(); }));
    // Had the path been cut at the NUL, the write would have replaced this file and the removal
    // deleted it.
    EXPECT_EQ(testsupport::readTestFile(dir.file("data")), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir.file("new")));
}

}  // namespace
