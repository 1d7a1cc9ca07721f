#pragma once
// The file system, with "/"-separated UTF-8 paths. One implementation file per platform.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"

namespace base {

enum class EntryKind { Regular, Directory, Symlink, Other };

struct DirectoryEntry {
    std::string name;
    EntryKind kind;
    std::int64_t size;  // of the entry itself (a link's own size); 0 for directories
};

struct PathStatus {
    bool exists = false;
    EntryKind kind = EntryKind::Other;
    std::uint64_t size = 0;     // the entry's size
    std::int64_t modified = 0;  // the last write, in the system's own units; 0 where it could not be had
    bool operator==(const PathStatus&) const = default;
};

// Status following symbolic links; a missing path is not an error (exists false).
Result<PathStatus> statPath(const std::string& path);

// The entries of a directory, sorted by name in byte order, each inspected without following links.
Result<std::vector<DirectoryEntry>> readDirectory(const std::string& path);

// Visits every entry below `root` depth first, names in byte order, without following links. Directories are
// visited before their contents. The visitor gets the path (children joined with "/" to the cleaned root, the
// root as given), the kind and the size; a failure from the visitor or the file system stops the walk.
using WalkVisitor = std::function<Status(std::string_view path, EntryKind kind, std::int64_t size)>;
Status walk(const std::string& root, const WalkVisitor& visitor);

Result<std::string> readFile(const std::string& path);
// readFile, or nothing when no entry of that name exists (then without a failure).
Result<std::optional<std::string>> readFileIfExists(const std::string& path);

// Writes the whole file with owner-only permissions. The content goes to a temporary file whose name begins with
// a dot, which then replaces the target, so an interrupted write leaves the old file whole.
Status writeFile(const std::string& path, std::string_view content);

// Creates the directory and missing parents with owner-only permissions; an existing directory is fine.
Status createDirectories(const std::string& path);

Status removeFile(const std::string& path);
// Removes a directory and everything below it, links themselves rather than what they lead to; or a file.
Status removeTree(const std::string& path);
// Renames `from` to `to`, which must not exist.
Status renamePath(const std::string& from, const std::string& to);

// The directory where whole-file writes of `path` put their temporaries: the parent of the file its symbolic
// links end at.
std::string replacementDirectory(const std::string& path);
// Removes what interrupted whole-file writes left in `directory`: the temporaries of `name`, or of every name
// when `name` is empty, whose writing process no longer runs. Returns how many it removed.
Result<int> removeLeftTemporaries(const std::string& directory, std::string_view name = {});
// Whether a process with this number runs on this machine.
bool processRunning(std::uint64_t process);

// Raises this process's soft limit of open descriptors to its hard limit, where the system has such limits.
Status raiseOpenFileLimit();

// The name as this file system can hold it: unchanged on POSIX; on Windows ":" (which would name an NTFS data
// stream instead of a file) becomes "-".
std::string portableFileName(std::string name);

// A path as the user types it, in the "/" form: on Windows every "\" becomes "/" ("D:\Games\*" is "D:/Games/*");
// unchanged on POSIX, where a backslash is an ordinary character of names.
std::string slashSeparated(std::string_view path);

// File names and relative paths as this system's file system compares them: on Windows without regard to letter
// case (ordinal: both upper-cased, as NTFS does; "Morrowind.exe" is "morrowind.exe"), elsewhere byte for byte.
bool sameFileName(std::string_view a, std::string_view b);
// The key that names sameFileName takes as one share: on Windows the name upper-cased into `storage`, elsewhere
// (and for a name with nothing to fold) the name itself.
std::string_view fileNameKey(std::string_view name, std::string& storage);

// A file opened for reading.
class FileReader final : public Reader {
public:
    // A missing file gives a null reader, not an error.
    static Result<std::unique_ptr<FileReader>> openIfExists(const std::string& path);
    ~FileReader() override;
    Result<size_t> read(char* buffer, size_t size) override;
    // Reads at a place in the file, leaving the position of read() where it was; fewer bytes at the file's end.
    Result<size_t> readAt(std::uint64_t offset, char* buffer, size_t size);
    Status close();
    // The size of the regular file, from its status; fails for anything else.
    Result<std::uint64_t> size() const;
    // What tells this file's content apart from another's at the same path: size, modification time and the
    // file's number on its volume. Fails as size() does.
    struct Version {
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        std::uint64_t number = 0;
        bool operator==(const Version&) const = default;
    };
    Result<Version> version() const;
    // The file descriptor, or the Windows HANDLE.
    std::intptr_t nativeHandle() const { return handle_; }

private:
    FileReader(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    std::string path_;
    std::intptr_t handle_;
};

// A regular file open for reading and its size when it was opened.
struct OpenedFile {
    std::unique_ptr<FileReader> reader;
    std::uint64_t size = 0;
    FileReader::Version version{};
};

// The file opened with its size (one open and one status call), or nothing when no entry of that name exists
// (as readFileIfExists).
Result<std::optional<OpenedFile>> openFileIfExists(const std::string& path);

// A whole-file replacement: writes go to a dot-named temporary beside the target; commit() makes it durable and
// renames it over the target. Dropped without commit(), the temporary is removed and the target stays as it was.
class FileReplacement final : public Writer {
public:
    static Result<std::unique_ptr<FileReplacement>> create(const std::string& path);
    ~FileReplacement() override;
    Status write(std::string_view data) override;
    Status commit();

private:
    FileReplacement(std::string target, std::string temporary, std::intptr_t handle)
        : target_(std::move(target)), temporary_(std::move(temporary)), handle_(handle) {}
    void discard();
    std::string target_;
    std::string temporary_;
    std::intptr_t handle_;
};

}  // namespace base
