// The file system on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/files.hpp"
#include "base/path.hpp"

namespace base {
namespace {

// Wraps POSIX calls to read, list, walk, create, remove, rename and replace files, and reports
// failures as errors made of the operation, the path and the system's text. A walk visits its root
// and then goes down through sorted directory listings. A replacement resolves symbolic links,
// writes to a temporary beside the real target, and takes the target's name only in commit();
// destroyed before that, it removes the temporary. Readers and replacements own their descriptor
// in handle_, where -1 means closed, and temporaryCounter is shared by all replacements in the
// process.
std::string systemError(int code) { return std::strerror(code); }

// The code comes in as a value, so a caller that must clean up first saves errno before close() or
// closedir() can change it.
std::unexpected<Error> pathError(std::string_view operation, std::string_view path, int code) {
    return fail("{} {}: {}", operation, path, systemError(code));
}

// The system calls see a path only up to its first NUL: a path holding one would name another file.
bool holdsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Symlink can come out only for a mode from lstat() or a no-follow fstatat(); stat() and fstat()
// report what the link leads to.
EntryKind kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISLNK(mode)) return EntryKind::Symlink;
    if (S_ISREG(mode)) return EntryKind::Regular;
    return EntryKind::Other;
}

// Works on the text alone: "/a/b" gives "/a", "/b" gives "/", and "b" gives ".", so the result is
// a directory that can be opened.
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The result points into `path` and is good only while that string lives unchanged. "/a/b" gives
// "b", and a path that ends in a slash gives an empty name.
std::string_view nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// write() may take fewer bytes than offered: of 10 bytes with 4 taken, the loop offers the other
// 6. A call interrupted by a signal before it wrote anything is simply repeated.
Status writeAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return pathError("write", path, errno);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

// A rename changes the directory, not the file, so syncing the file alone does not make the new
// name survive a crash. This step does not fail: the replacement is already in place when it runs.
Status syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ok();  // durability of the rename is best effort where the directory cannot be opened
    ::fsync(fd);
    ::close(fd);
    return ok();
}

// Lists one open directory into `entries`, sorted by name.
Status listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    if (holdsNul(path)) return pathError("open", path, EINVAL);
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return pathError("open", path, errno);
    const int dirFd = ::dirfd(dir);
    for (;;) {
        // readdir() returns null both at the end and on failure. Only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            const int code = errno;
            if (code != 0) {
                ::closedir(dir);
                return pathError("readdirent", path, code);
            }
            break;
        }
        const char* name = entry->d_name;
        // "." and ".." are left out; with them walkDirectory would go round in the same directory
        // and up into its parent.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        DirectoryEntry item{name, EntryKind::Other, 0};
#ifdef DT_DIR
        // Where the file system gives the type with the entry, a directory needs no status call,
        // since its size is reported as 0 anyway. An unknown type goes on to fstatat().
        if (entry->d_type == DT_DIR) {
            item.kind = EntryKind::Directory;
            entries.push_back(std::move(item));
            continue;
        }
#endif
        struct stat info {};
        // Looks the name up relative to the open directory and does not follow links, so a link to
        // a directory is listed as Symlink and a walk does not enter it.
        if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            const int code = errno;
            ::closedir(dir);
            // Under the root a plain join would give "//name".
            std::string full = path == "/" ? "/" + item.name : path + "/" + item.name;
            return pathError("lstat", full, code);
        }
        item.kind = kindOf(info.st_mode);
        item.size = item.kind == EntryKind::Directory ? 0 : static_cast<std::int64_t>(info.st_size);
        entries.push_back(std::move(item));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return ok();
}

// Calls the visitor for a directory before its contents, and stops at the first error from a
// visitor or a listing. The listing is complete and its handle closed before the recursion, so a
// deep tree does not hold one descriptor per level.
Status walkDirectory(const std::string& path, const WalkVisitor& visitor) {
    std::vector<DirectoryEntry> entries;
    if (auto listed = listDirectory(path, entries); !listed) return listed;
    // Children of "." are named "a" rather than "./a", and children of "/" are named "/a" rather
    // than "//a".
    const std::string prefix = path == "." ? "" : path == "/" ? "/" : path + "/";
    for (const DirectoryEntry& entry : entries) {
        const std::string child = prefix + entry.name;
        if (auto visited = visitor(child, entry.kind, entry.size); !visited) return visited;
        if (entry.kind == EntryKind::Directory) {
            if (auto walked = walkDirectory(child, visitor); !walked) return walked;
        }
    }
    return ok();
}

// Together with the process number this keeps the temporary names of one process apart, also when
// several threads replace the same file. It is atomic for that reason.
std::atomic<unsigned> temporaryCounter{0};

// The file that a chain of symbolic links ends at, so a replacement lands there and the links stay. A link to a
// missing file gives that file; a loop or an unreadable link ends the chain where it is.
std::string linkTarget(const std::string& path) {
    std::string current = path;
    // The bound ends a loop of links such as a -> b -> a; after 40 hops the path is returned as it
    // was given.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        // Some links, such as those in /proc, report size 0, so those get a 4096-byte buffer. The
        // extra byte shows truncation: a result that fills the buffer may have been cut off, and
        // the chain ends there.
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return current;
        target.resize(static_cast<size_t>(n));
        // A relative target counts from the directory of the link, not from the working directory:
        // "/a/l" pointing to "../b" becomes "/a/../b".
        current = target.starts_with('/') ? target : parentOf(current) + "/" + target;
    }
    return path;
}

}  // namespace

// Resolves the path just as FileReplacement::create does, so this is the directory where the
// temporary of a replacement appears.
std::string replacementDirectory(const std::string& path) { return parentOf(linkTarget(path)); }

// Signal 0 delivers nothing and only checks that the process can be signalled; EPERM means that it
// exists but belongs to another user.
bool processRunning(std::uint64_t process) {
    // kill() takes 0 as the caller's process group and negative numbers as other groups, so only
    // values that stay positive in pid_t go through.
    if (process == 0 || process > std::uint64_t(std::numeric_limits<pid_t>::max())) return false;
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

// Follows links, so a link whose target is gone counts as not existing.
Result<PathStatus> statPath(const std::string& path) {
    if (holdsNul(path)) return pathError("stat", path, EINVAL);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // ENOTDIR comes when a parent is not a directory, as for "f/x" where f is a regular file:
        // nothing can exist there, so it is an answer and not an error.
        if (errno == ENOENT || errno == ENOTDIR) return PathStatus{false, EntryKind::Other};
        return pathError("stat", path, errno);
    }
    // The time is in nanoseconds since 1970: 5 seconds and 7 nanoseconds become 5000000007.
    return PathStatus{true, kindOf(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

Result<std::vector<DirectoryEntry>> readDirectory(const std::string& path) {
    std::vector<DirectoryEntry> entries;
    if (auto listed = listDirectory(path, entries); !listed) return std::unexpected(listed.error());
    return entries;
}

// The root is visited under the name the caller gave, while the names below it are built from its
// cleaned form. A root that is a symbolic link is visited as a link and not entered.
Status walk(const std::string& root, const WalkVisitor& visitor) {
    if (holdsNul(root)) return pathError("lstat", root, EINVAL);
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0) return pathError("lstat", root, errno);
    const EntryKind kind = kindOf(info.st_mode);
    if (auto visited = visitor(root, kind, kind == EntryKind::Directory ? 0 : info.st_size); !visited) return visited;
    if (kind != EntryKind::Directory) return ok();
    return walkDirectory(cleanPath(root), visitor);
}

Result<std::string> readFile(const std::string& path) {
    if (holdsNul(path)) return pathError("open", path, EINVAL);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return pathError("open", path, errno);
    // Read straight into the string, sized from the file's status plus one byte: for a regular file of known size
    // a read that returns less than asked is its end, so a file read whole takes one read.
    struct stat info {};
    // Files in /proc and the like report size 0 though they have content, so a zero size is not
    // believed, and such a file is read until read() returns 0.
    const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    size_t capacity = (sized ? static_cast<size_t>(info.st_size) : 0) + 1;
    if (capacity < 4096) capacity = 4096;
    std::string content;
    size_t length = 0;
    for (;;) {
        if (length == content.size()) {
            // Sets the new length without filling the added bytes, which read() is about to write.
            // A file of 10000 bytes gets 10001, and the first read returning 10000 ends the loop.
            // Otherwise a full buffer doubles, from 4096 to 8192 and on.
            content.resize_and_overwrite(std::max(capacity, content.size() * 2), [&](char*, size_t n) { return n; });
        }
        const size_t asked = content.size() - length;
        const ssize_t n = ::read(fd, content.data() + length, asked);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return pathError("read", path, code);
        }
        length += static_cast<size_t>(n);
        if (n == 0 || (sized && static_cast<size_t>(n) < asked)) break;
    }
    ::close(fd);
    // Cuts off the part of the buffer that no read has filled.
    content.resize(length);
    return content;
}

// Makes missing parents first, by recursion. "a/b/" has the parent "a/b", which is created on the
// way; mkdir() then answers EEXIST for "a/b/", and that counts as success.
Status createDirectories(const std::string& path) {
    if (path.empty()) return fail("mkdir {}: {}", path, systemError(ENOENT));
    if (holdsNul(path)) return pathError("mkdir", path, EINVAL);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return ok();
        return pathError("mkdir", path, ENOTDIR);
    }
    const std::string parent = parentOf(path);
    // Stops the recursion at "." and "/", which have no parent to create.
    if (parent != path && parent != "." && parent != "/") {
        if (auto made = createDirectories(parent); !made) return made;
    }
    if (::mkdir(path.c_str(), 0700) != 0) {
        const int code = errno;
        // Another process may have created the directory since the stat() above; that is as good
        // as creating it here.
        if (code == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ok();
        return pathError("mkdir", path, code);
    }
    return ok();
}

Status removeFile(const std::string& path) {
    if (holdsNul(path)) return pathError("remove", path, EINVAL);
    if (::unlink(path.c_str()) != 0) {
        const int code = errno;
        // unlink() refuses a directory with EISDIR on Linux and with EPERM by POSIX, so rmdir() is
        // tried then. It removes only an empty directory.
        if (code == EISDIR || code == EPERM) {
            if (::rmdir(path.c_str()) == 0) return ok();
        }
        return pathError("remove", path, code);
    }
    return ok();
}

Status renamePath(const std::string& from, const std::string& to) {
    if (holdsNul(from) || holdsNul(to)) return pathError("rename", from, EINVAL);
    // An existing target is never replaced; where the file system cannot promise that, it is looked for first.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ok();
    // These two codes mean that the file system or the kernel lacks the no-replace flag; other
    // codes, such as EEXIST for a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS) return pathError("rename", from, errno);
    struct stat info {};
    // lstat() also finds a symbolic link with a missing target, which rename() would replace.
    if (::lstat(to.c_str(), &info) == 0) return pathError("rename", from, EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return pathError("rename", from, errno);
    return ok();
}

std::string portableFileName(std::string name) { return name; }

std::string slashSeparated(std::string_view path) { return std::string(path); }

bool sameFileName(std::string_view a, std::string_view b) { return a == b; }

// Names that sameFileName calls equal have equal keys; here both go by the exact bytes, so the
// name is its own key and the storage stays unused.
std::string_view fileNameKey(std::string_view name, std::string&) { return name; }

Status raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail("getrlimit: {}", systemError(errno));
    if (limit.rlim_cur == limit.rlim_max) return ok();
    // Kept so that the second attempt does not set a limit below the one already in force.
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return ok();
    // An unlimited hard limit may still be capped by the kernel (Linux's fs.nr_open): take the usual cap.
    limit.rlim_cur = std::max<rlim_t>(soft, std::min<rlim_t>(limit.rlim_max, rlim_t{1} << 20));
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return fail("setrlimit: {}", systemError(errno));
    return ok();
}

// A missing file is a success with a null pointer, which callers must test for before use; other
// failures are errors. The reader takes over the descriptor.
Result<std::unique_ptr<FileReader>> FileReader::openIfExists(const std::string& path) {
    if (holdsNul(path)) return pathError("open", path, EINVAL);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::unique_ptr<FileReader>();
        return pathError("open", path, errno);
    }
    return std::unique_ptr<FileReader>(new FileReader(path, fd));
}

FileReader::~FileReader() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// May return fewer bytes than asked for; 0 for a nonzero size means the end of the file.
Result<size_t> FileReader::read(char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return pathError("read", path_, errno);
    }
}

// pread() leaves the file position alone, so this can be mixed with read().
Result<size_t> FileReader::readAt(std::uint64_t offset, char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return pathError("read", path_, errno);
    }
}

Result<std::uint64_t> FileReader::size() const {
    auto found = version();
    if (!found) return std::unexpected(found.error());
    return found->size;
}

// Asks the open descriptor, not the path, so it describes the file being read even after another
// one has been renamed over its name. The inode number tells two such files apart when size and
// time agree.
Result<FileReader::Version> FileReader::version() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0) return pathError("fstat", path_, errno);
    // Reading a directory fails so: the same words as readFile's.
    if (S_ISDIR(info.st_mode)) return pathError("read", path_, EISDIR);
    if (!S_ISREG(info.st_mode)) return pathError("read", path_, EINVAL);
    return Version{static_cast<std::uint64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                   static_cast<std::uint64_t>(info.st_ino)};
}

Status FileReader::close() {
    const int fd = static_cast<int>(handle_);
    // Cleared before the result is known, so the destructor does not close the number again; by
    // then it could belong to another file.
    handle_ = -1;
    if (::close(fd) != 0) return pathError("close", path_, errno);
    return ok();
}

Result<std::unique_ptr<FileReplacement>> FileReplacement::create(const std::string& linkedPath) {
    if (holdsNul(linkedPath)) return pathError("open", linkedPath, EINVAL);
    const std::string path = linkTarget(linkedPath);
    const std::string directory = parentOf(path);
    // A temporary left by a killed process may hold the name: take the next one.
    for (int attempt = 0;; ++attempt) {
        // The temporary lies beside the target because rename() cannot cross file systems. For
        // "/a/b.txt", process 42 and counter 0 it is "/a/.b.txt.tmp-42-0".
        const std::string temporary = fmt::format("{}/.{}.tmp-{}-{}", directory, nameOf(path), ::getpid(),
                                                  temporaryCounter.fetch_add(1));
        // O_EXCL makes the call fail on an existing name instead of opening somebody else's file,
        // and mode 0600 lets only the owner read the content.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return std::unique_ptr<FileReplacement>(new FileReplacement(path, temporary, fd));
        if (errno != EEXIST || attempt == 100) return pathError("open", path, errno);
    }
}

FileReplacement::~FileReplacement() { discard(); }

// Does nothing once handle_ is -1, so the destructor may call it after commit() or an earlier
// discard().
void FileReplacement::discard() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
        ::unlink(temporary_.c_str());
    }
}

Status FileReplacement::write(std::string_view data) {
    if (handle_ < 0) return fail("write {}: file already closed", target_);
    return writeAll(static_cast<int>(handle_), data, target_);
}

// The order matters: the content is synced before the rename, so a crash does not leave the
// target's name on incomplete data. The object cannot be written to or committed again afterwards,
// whether this succeeds or fails.
Status FileReplacement::commit() {
    if (handle_ < 0) return fail("close {}: file already closed", target_);
    const int fd = static_cast<int>(handle_);
    if (::fsync(fd) != 0) {
        const int code = errno;
        discard();
        return pathError("sync", target_, code);
    }
    // From here on discard() does nothing, so the failure paths below remove the temporary
    // themselves.
    handle_ = -1;
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary_.c_str());
        return pathError("close", target_, code);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary_.c_str());
        return pathError("rename", target_, code);
    }
    return syncDirectory(parentOf(target_));
}

}  // namespace base
