/*
 * Exercises a store that keeps each entry as one file in a directory, through its public calls and
 * against the real file system. Each test works in its own temporary directory, opens a store
 * there and checks both what the calls return and what lies on disk, often after writing or
 * deleting files behind the store's back. Error texts are compared by their beginning, up to the
 * opening parenthesis, so the cause that follows is left open.
 */
#include "storage/filestore.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temporary.hpp"

namespace {

using testsupport::TemporaryDirectory;
namespace fs = std::filesystem;

// ASSERT_TRUE needs a function that returns void, so EXPECT_TRUE is used here. The message is
// evaluated only when the expectation fails, so error() is not asked of a store that opened.
std::shared_ptr<storage::FileStore> openStore(const std::string& directory) {
    auto store = storage::NewStore(directory);
    EXPECT_TRUE(store.has_value()) << store.error().message();
    return *store;
}

// Success becomes an empty string, which starts with none of the expected prefixes, so one
// starts_with check shows both that a call failed and how.
std::string errorOf(const base::Status& status) { return status ? "" : status.error().message(); }

TEST(FileStore, ListsFilesInByteOrderWithoutHiddenFilesAndDirectories) {
    TemporaryDirectory temp;
    const std::string directory = temp.file("images");
    auto store = openStore(directory);
    EXPECT_EQ(store->IDs().value(), std::vector<std::string>{});

    testsupport::writeTestFile(directory + "/a", "1");
    testsupport::writeTestFile(directory + "/B", "2");
    testsupport::writeTestFile(directory + "/.hidden", "3");
    testsupport::makeDirectories(directory + "/c");
    // Byte order puts B (0x42) before a (0x61), where an order that ignores case would put a
    // first. The hidden file and the directory c are on disk but are no entries.
    EXPECT_EQ(store->IDs().value(), (std::vector<std::string>{"B", "a"}));

    // Reopening an existing directory keeps its files.
    EXPECT_EQ(openStore(directory)->IDs().value(), (std::vector<std::string>{"B", "a"}));
}

TEST(FileStore, CreatesMissingParentsOwnerOnly) {
    TemporaryDirectory temp;
    const std::string directory = temp.file("x/y/icons");
    auto store = openStore(directory);
    ASSERT_TRUE(fs::is_directory(directory));
#ifndef _WIN32
    // The mask drops the set-id and sticky bits, which a directory may inherit, so only the rwx
    // bits are compared with 0700. The parents x and x/y are not checked.
    EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    ASSERT_TRUE(store->Store("blob", "id"));
    EXPECT_EQ(store->filePath("id"), directory + "/id");
#ifndef _WIN32
    EXPECT_EQ(fs::status(store->filePath("id")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// A file in the store's place is moved aside, whole, and the store made; where nothing can be made it fails.
TEST(FileStore, NewStoreMovesAFileInItsPlaceAside) {
    TemporaryDirectory temp;
    testsupport::writeTestFile(temp.file("file"), "x");
    std::string healed;
    auto store = storage::NewStore(temp.file("file"), &healed);
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_TRUE((*store)->Store("content", "id"));
    std::vector<std::string> aside;
    // The end of the new name is not fixed, so the file is found by its prefix. The store itself,
    // now a directory called file, does not match.
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        if (entry.path().filename().string().starts_with("file.moved-")) aside.push_back(entry.path().string());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testsupport::readTestFile(aside[0]), "x");
    EXPECT_TRUE(healed.starts_with(temp.file("file") + " was not a folder: it is moved aside to " + temp.file("file.moved-")))
        << healed;

    testsupport::writeTestFile(temp.file("blocked"), "x");
    // Here the file stands where a parent folder is needed, not in the store's own place, so it is
    // not moved: opening fails and the file keeps its content.
    auto below = storage::NewStore(temp.file("blocked/store"));
    ASSERT_FALSE(below);
    EXPECT_TRUE(below.error().message().starts_with("NewCache couldn't create directory (")) << below.error().message();
    EXPECT_EQ(testsupport::readTestFile(temp.file("blocked")), "x");
}

TEST(FileStore, StoreReplacesWholeContentAndLeavesNoTemporaries) {
    TemporaryDirectory temp;
    auto store = openStore(temp.file("s"));
    ASSERT_TRUE(store->Store("a much longer first content", "id"));
    // Shorter content follows longer on purpose: writing in place without truncating would leave
    // "shorth longer first content".
    ASSERT_TRUE(store->Store("short", "id"));
    EXPECT_EQ(store->Fetch("id").value(), "short");
    EXPECT_TRUE(store->Contains("id"));
    EXPECT_FALSE(store->Contains("other"));
    // Counted with a plain directory iterator, because IDs() passes over names that start with a
    // dot and would hide a leftover.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.file("s"))) ++entries;
    EXPECT_EQ(entries, 1u);  // no dot-named temporary left behind
}

TEST(FileStore, RemoveDeletesAndFailsForMissingFiles) {
    TemporaryDirectory temp;
    auto store = openStore(temp.file("s"));
    ASSERT_TRUE(store->Store("x", "id"));
    ASSERT_TRUE(store->Remove("id"));
    EXPECT_FALSE(store->Contains("id"));
    EXPECT_TRUE(errorOf(store->Remove("id")).starts_with("Remove couldn't delete file (")) << errorOf(store->Remove("id"));
}

// A directory in an entry's place is no entry: reading it removes it, and the entry is stored in its place.
TEST(FileStore, ADirectoryInAnEntrysPlaceIsRemoved) {
    TemporaryDirectory temp;
    auto store = openStore(temp.file("s"));
    // The directory has content, so removing it has to be recursive.
    testsupport::makeDirectories(temp.file("s/c/inside"));
    testsupport::writeTestFile(temp.file("s/c/inside/file"), "x");
    EXPECT_FALSE(store->Contains("c"));
    auto fetched = store->FetchIfPresent("c");
    ASSERT_TRUE(fetched) << fetched.error().message();
    EXPECT_FALSE(*fetched);
    EXPECT_FALSE(fs::exists(temp.file("s/c")));
    // Unlike c, d is not read first, so Store itself has to clear the directory out of the way.
    testsupport::makeDirectories(temp.file("s/d/inside"));
    ASSERT_TRUE(store->Store("content", "d"));
    EXPECT_EQ(store->Fetch("d").value(), "content");
}

TEST(FileStore, FailuresOfAVanishedDirectoryAreWrapped) {
    TemporaryDirectory temp;
    auto store = openStore(temp.file("s"));
    // The store object stays open while its directory goes. Store does not make the directory
    // again: it fails, as the listing and the reading do.
    fs::remove_all(temp.file("s"));
    auto ids = store->IDs();
    ASSERT_FALSE(ids);
    EXPECT_TRUE(ids.error().message().starts_with("IDs couldn't find files in " + temp.file("s") + " ("))
        << ids.error().message();
    EXPECT_TRUE(errorOf(store->Store("x", "id")).starts_with("Store couldn't write file ("));
    auto fetched = store->Fetch("id");
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().message().starts_with("Get couldn't read file " + temp.file("s/id") + " ("));
}

// Opening answers as fetching does: the same entries present, absent or failing, with the same messages.
TEST(FileStore, OpenIfPresentAnswersAsFetchIfPresent) {
    TemporaryDirectory temp;
    auto store = openStore(temp.file("s"));
    ASSERT_TRUE(store->Store("stored bytes", "id"));
    ASSERT_TRUE(store->Store("", "empty"));
    testsupport::makeDirectories(temp.file("s/c"));
    for (const std::string id : {"id", "empty", "missing", "c", "../outside", ""}) {
        SCOPED_TRACE(id);
        // Fetching comes first, so for c it has already removed the directory when OpenIfPresent
        // asks; both then answer that nothing is there. The last two identifiers are refused, and
        // both calls must fail with one message.
        auto fetched = store->FetchIfPresent(id);
        auto opened = store->OpenIfPresent(id);
        ASSERT_EQ(opened.has_value(), fetched.has_value());
        if (!fetched) {
            EXPECT_EQ(opened.error().message(), fetched.error().message());
            EXPECT_TRUE(fetched.error().message().starts_with("Get couldn't read file " + temp.file("s/" + id) + " ("));
            continue;
        }
        ASSERT_EQ(opened->has_value(), fetched->has_value());
        if (!*fetched) continue;
        const base::OpenedFile& file = **opened;
        EXPECT_EQ(file.size, (*fetched)->size());
        // One byte more than the stated size, so a reader that holds more than it says would show
        // up as longer content. For the empty entry the buffer is 1 byte and the read gives 0.
        std::string content(file.size + 1, '\0');
        auto read = file.reader->read(content.data(), content.size());
        ASSERT_TRUE(read);
        content.resize(*read);
        EXPECT_EQ(content, **fetched);
    }
}

TEST(FileStore, RefusesIdentifiersThatAreNotPlainFileNames) {
    TemporaryDirectory temp;
    const std::string outside = temp.file("outside");
    // This file lies beside the store's folder, exactly where "../outside" would lead, and
    // sub/inner lies below it. Both exist, so a refusal cannot be mistaken for a file that is
    // missing.
    testsupport::writeTestFile(outside, "keep");
    testsupport::writeTestFile(temp.file("s/sub/inner"), "keep");
    auto store = openStore(temp.file("s"));

    // Backslashes and colons are refused on every system, not just where they separate paths. The
    // explicit length 7 keeps the zero byte inside the string.
    const std::vector<std::string> refused = {
        "", ".", "..", "../outside", "sub/inner", "..\\outside", "a\\b", "c:x", std::string("inner\0x", 7), "/etc/passwd",
    };
    for (const std::string& id : refused) {
        SCOPED_TRACE(testing::Message() << "id " << testing::PrintToString(id));
        EXPECT_FALSE(store->Contains(id));
        EXPECT_TRUE(errorOf(store->Store("overwritten", id)).starts_with("Store couldn't write file ("));
        auto fetched = store->Fetch(id);
        ASSERT_FALSE(fetched);
        EXPECT_TRUE(fetched.error().message().starts_with("Get couldn't read file "));
        EXPECT_TRUE(errorOf(store->Remove(id)).starts_with("Remove couldn't delete file ("));
    }
    EXPECT_EQ(testsupport::readTestFile(outside), "keep");
    EXPECT_EQ(testsupport::readTestFile(temp.file("s/sub/inner")), "keep");
    // An identifier cut at its zero byte would have been stored as "inner".
    EXPECT_FALSE(fs::exists(temp.file("s/inner")));
    EXPECT_EQ(store->IDs().value(), std::vector<std::string>{});
}

}  // namespace
