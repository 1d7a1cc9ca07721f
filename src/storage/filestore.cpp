/*
 * Keeps blobs as files in one directory, with the identifier used directly as the file name.
 * NewStore makes the directory, moving aside whatever blocks it, and returns a shared store whose
 * state is just the path, so each call looks at the disk afresh. Methods that take an identifier
 * from a caller check it with isPlainFileName before they touch a file, which keeps them inside
 * the directory. A directory found where an entry belongs is removed with its contents by Store,
 * FetchIfPresent and OpenIfPresent; the other methods leave it alone.
 */
#include "storage/filestore.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/chrono.h>

#include "base/files.hpp"
#include "base/path.hpp"

namespace storage {
namespace {

// The {:?} format quotes and escapes the identifier, so a NUL or a line break in it stays visible
// in the message.
base::Error refused(std::string_view id) { return base::Error(fmt::format("invalid identifier {:?}", id)); }

}  // namespace

bool isPlainFileName(std::string_view id) {
    // Joined to the directory, these would name the directory itself or its parent.
    if (id.empty() || id == "." || id == "..") return false;
    // The length 4 is given because the literal contains a NUL, at which a view made from the bare
    // literal would end. The colon is refused since on Windows it marks a drive or a file's
    // alternate stream.
    return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

namespace {

// "20270104-091600", UTC.
std::string timeStamp() {
    // Whole seconds, so two calls within one second give the same text; NewStore adds a number
    // when the name is taken.
    return fmt::format("{:%Y%m%d-%H%M%S}", fmt::gmtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
}

// Whether something that is no directory holds the path (a file, a link to nothing).
bool occupiedByOther(const std::string& path) {
    auto status = base::statPath(path);
    if (status && status->exists) return status->kind != base::EntryKind::Directory;
    // A link to nothing does not exist for statPath but still has a name in its parent folder, so
    // that listing is searched. If the parent cannot be read the answer is no, and NewStore
    // reports the first failure instead of moving anything.
    auto entries = base::readDirectory(base::joinPath(path, ".."));
    if (!entries) return false;
    const std::string_view name = base::lastElement(path);
    return std::any_of(entries->begin(), entries->end(), [&](const base::DirectoryEntry& e) { return e.name == name; });
}

}  // namespace

base::Result<std::shared_ptr<FileStore>> NewStore(const std::string& directory, std::string* healed) {
    auto made = base::createDirectories(directory);
    if (!made && occupiedByOther(directory)) {
        std::string aside = directory + ".moved-" + timeStamp();
        // Tries the bare stamp first, then the endings -2, -3 and so on up to -99. A path whose
        // state cannot be read counts as taken.
        for (int n = 2; n < 100 && base::statPath(aside).value_or(base::PathStatus{true}).exists; ++n) {
            aside = directory + ".moved-" + timeStamp() + "-" + std::to_string(n);
        }
        if (auto moved = base::renamePath(directory, aside); !moved) {
            return base::fail("NewCache couldn't move aside what is in the place of the directory ({})", moved.error());
        }
        made = base::createDirectories(directory);
        // The note is written once the new directory stands, so a caller is not told of a mending
        // that failed.
        if (made && healed != nullptr) {
            *healed = fmt::format("{} was not a folder: it is moved aside to {} and made again", directory, aside);
        }
    }
    if (!made) return base::fail("NewCache couldn't create directory ({})", made.error());
    return std::make_shared<FileStore>(directory);
}

std::string FileStore::filePath(std::string_view id) const { return base::joinPath(directory, id); }

base::Result<std::vector<std::string>> FileStore::IDs() const {
    auto entries = base::readDirectory(directory);
    if (!entries) return base::fail("IDs couldn't find files in {} ({})", directory, entries.error());
    std::vector<std::string> ids;
    for (auto& entry : *entries) {
        // Names with a leading dot are valid identifiers for Store and Fetch; they are just not
        // listed. Nothing is sorted here, so the order is the one readDirectory gives.
        if (entry.kind == base::EntryKind::Directory || entry.name.starts_with('.')) continue;
        ids.push_back(std::move(entry.name));
    }
    return ids;
}

bool FileStore::Contains(std::string_view id) const {
    if (!isPlainFileName(id)) return false;
    auto status = base::statPath(filePath(id));
    return status && status->exists && status->kind != base::EntryKind::Directory;
}

namespace {

// Whether the entry's path held a directory, which is then removed.
bool removedDirectory(const std::string& path) {
    auto status = base::statPath(path);
    // True when a directory was there and its removal succeeded. If it cannot be removed the
    // answer is false, and the caller goes on to report its own error for the path.
    return status && status->exists && status->kind == base::EntryKind::Directory && base::removeTree(path);
}

}  // namespace

base::Status FileStore::Store(std::string_view content, std::string_view id) const {
    if (!isPlainFileName(id)) return base::fail("Store couldn't write file ({})", refused(id));
    (void)removedDirectory(filePath(id));  // a directory in the entry's place would refuse the new file
    if (auto written = base::writeFile(filePath(id), content); !written) {
        return base::fail("Store couldn't write file ({})", written.error());
    }
    return base::ok();
}

base::Result<std::string> FileStore::Fetch(std::string_view id) const {
    if (!isPlainFileName(id)) return base::fail("Get couldn't read file {} ({})", id, refused(id));
    const std::string path = filePath(id);
    auto content = base::readFile(path);
    if (!content) return base::fail("Get couldn't read file {} ({})", path, content.error());
    return content;
}

namespace {

// What `read` gives for the entry's path, or nothing for a name that is not plain.
template <class Value, class Read>
base::Result<std::optional<Value>> ifPresent(const FileStore& store, std::string_view id, Read read) {
    if (!isPlainFileName(id)) return std::optional<Value>();
    const std::string path = store.filePath(id);
    base::Result<std::optional<Value>> value = read(path);
    // A directory in the entry's place: removed, so the entry is made again.
    if (!value && removedDirectory(path)) return std::optional<Value>();
    if (!value) return base::fail("Get couldn't read file {} ({})", path, value.error());
    return value;
}

}  // namespace

base::Result<std::optional<std::string>> FileStore::FetchIfPresent(std::string_view id) const {
    return ifPresent<std::string>(*this, id, base::readFileIfExists);
}

base::Result<std::optional<base::OpenedFile>> FileStore::OpenIfPresent(std::string_view id) const {
    return ifPresent<base::OpenedFile>(*this, id, base::openFileIfExists);
}

base::Status FileStore::Remove(std::string_view id) const {
    if (!isPlainFileName(id)) return base::fail("Remove couldn't delete file ({})", refused(id));
    if (auto removed = base::removeFile(filePath(id)); !removed) {
        return base::fail("Remove couldn't delete file ({})", removed.error());
    }
    return base::ok();
}

}  // namespace storage
