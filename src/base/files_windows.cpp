// The file system on Windows: wide-character Win32 calls on UTF-8 paths, which may use "/" or "\".
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "base/files.hpp"
#include "base/path.hpp"
#include "base/windows.hpp"

namespace base {
namespace {

using windows::fromUtf16;
using windows::systemErrorText;

// Does the file work through Win32 calls: paths are converted by widePath, and failures become
// errors with the operation, the caller's path and the system's text. Links are resolved for
// status and replacement, but listings and walks report them as links and do not enter them. A
// replacement is written to a temporary beside its target and moved over it in commit(); without
// that, its destructor deletes the temporary. Readers and replacements keep their HANDLE as an
// integer in handle_, where -1 means closed. Names are compared without regard to case, and
// fileNameKey follows the same rule as sameFileName.
std::unexpected<Error> pathError(std::string_view operation, std::string_view path, DWORD code) {
    return fail("{} {}: {}", operation, path, systemErrorText(code));
}

// The path as the wide-character calls take it: in the extended-length form, so that no path is too long.
Result<std::wstring> widePath(std::string_view operation, const std::string& path) {
    auto wide = windows::toUtf16(path);
    if (!wide) return fail("{} {}: {}", operation, path, wide.error());
    // The calls read a name up to its first NUL, so a path holding one would name another file.
    if (wide->find(L'\0') != std::wstring::npos) return fail("{} {}: invalid argument", operation, path);
    return windows::extendedLengthPath(*wide);
}

// The codes that statPath takes as "nothing there" rather than as a failure. A name that Windows
// does not allow cannot exist, and ERROR_DIRECTORY comes when a part of the path is not a
// directory.
bool isMissing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_BAD_NETPATH || code == ERROR_DIRECTORY;
}

EntryKind kindOf(DWORD attributes) {
    // Tested first because a link to a directory or a junction carries the directory attribute as
    // well; as Directory it would be entered by a walk, which could then run in circles. Callers
    // that have followed the link clear this bit before they ask.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Symlink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::Regular;
}

std::int64_t sizeOf(DWORD high, DWORD low) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// Works on the text alone and keeps the caller's separators: "C:\a\b" gives "C:\a", "\a" gives
// "\", and "a" gives ".".
std::string parentOf(const std::string& path) {
    const size_t slash = lastSeparator(path);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    // Keeps the separator, because "C:" alone means the current directory of that drive and not
    // its root.
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:/"
    return path.substr(0, slash);
}

// The result points into `path` and is good only while that string lives unchanged.
std::string_view nameOf(const std::string& path) {
    const size_t slash = lastSeparator(path);
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// Fills `entries` afresh, sorted by the bytes of the UTF-8 names. Kind and size come with the
// search results, so no entry has to be opened.
Status listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    auto wide = widePath("open", path);
    if (!wide) return std::unexpected(wide.error());
    std::wstring pattern = *wide;
    // The search takes a pattern, not a directory: "C:\a" becomes "C:\a\*", while "C:\" needs only
    // the star.
    if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    // FindExInfoBasic leaves out the short 8.3 names, which nothing here uses, and the large-fetch
    // flag gets more entries per call to the system.
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return ok();  // an empty root
        return pathError("open", path, code);
    }
    for (;;) {
        const wchar_t* name = data.cFileName;
        // "." and ".." are skipped, or walkDirectory would not come to an end.
        if (!(name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0')))) {
            const EntryKind kind = kindOf(data.dwFileAttributes);
            entries.push_back(DirectoryEntry{fromUtf16(name), kind,
                                             kind == EntryKind::Directory ? 0 : sizeOf(data.nFileSizeHigh,
                                                                                       data.nFileSizeLow)});
        }
        if (!::FindNextFileW(find, &data)) {
            // The code is read before FindClose(), which may overwrite it. Running out of files is
            // reported as an error code too, and is the normal end.
            const DWORD code = ::GetLastError();
            ::FindClose(find);
            if (code != ERROR_NO_MORE_FILES) return pathError("readdirent", path, code);
            break;
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return ok();
}

// The file that a symbolic link (or other name-surrogate reparse point) leads to, so a replacement lands there
// and the link stays; any other path, or one whose target cannot be had, as it is.
std::string linkTarget(const std::string& path) {
    auto wide = widePath("open", path);
    if (!wide) return path;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    // No access rights are asked for, which is enough to query the name. The call follows the link
    // because it does not ask for the reparse point itself, and the backup flag is needed to open
    // a directory.
    HANDLE file = ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring target(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()), 0);
    // When the buffer is too small, the returned length counts the terminating NUL; on success it
    // does not. A length that reaches the buffer's size therefore means "too small", and a second
    // call follows with enough room.
    if (length >= target.size()) {
        target.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()), 0);
    }
    ::CloseHandle(file);
    // A length of 0 is a failure, and the second call can still come up short if the file was
    // renamed in between; the path then stays as given.
    if (length == 0 || length >= target.size()) return path;
    target.resize(length);
    // "\\?\C:\dir\file" names a drive path and "\\?\UNC\server\share" a share; other forms (volume GUIDs) are
    // kept whole.
    if (target.starts_with(L"\\\\?\\") && target.size() > 6 && target[5] == L':') target.erase(0, 4);
    // Eight characters give way to two: "\\?\UNC\server\share" becomes "\\server\share".
    if (target.starts_with(L"\\\\?\\UNC\\")) target.replace(0, 8, L"\\\\");
    return fromUtf16(target);
}

// Visits a directory before its contents and stops at the first error from a visitor or a listing.
// The search handle is closed before the recursion, so depth does not add open handles.
Status walkDirectory(const std::string& path, const WalkVisitor& visitor) {
    std::vector<DirectoryEntry> entries;
    if (auto listed = listDirectory(path, entries); !listed) return listed;
    const bool endsWithSeparator = !path.empty() && (path.back() == '/' || path.back() == '\\');
    // Children of "." carry no prefix, and a path such as "C:/" gets no second separator, so its
    // child is "C:/a".
    const std::string prefix = path == "." ? "" : endsWithSeparator ? path : path + "/";
    for (const DirectoryEntry& entry : entries) {
        const std::string child = prefix + entry.name;
        if (auto visited = visitor(child, entry.kind, entry.size); !visited) return visited;
        if (entry.kind == EntryKind::Directory) {
            if (auto walked = walkDirectory(child, visitor); !walked) return walked;
        }
    }
    return ok();
}

// The caller owns the handle and must close it. The sharing flags let other programs write, rename
// or delete the file while it is being read.
Result<HANDLE> openForReading(const std::string& path) {
    auto wide = widePath("open", path);
    if (!wide) return std::unexpected(wide.error());
    HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return pathError("open", path, ::GetLastError());
    return file;
}

// Together with the process number this keeps the temporary names of one process apart, also
// across threads.
std::atomic<unsigned> temporaryCounter{0};

}  // namespace

// Resolves the path just as FileReplacement::create does, so this is the directory where the
// temporary of a replacement appears.
std::string replacementDirectory(const std::string& path) { return parentOf(linkTarget(path)); }

bool processRunning(std::uint64_t process) {
    // Process numbers have 32 bits here. Without the check 0x100000001 would be cut down to 1 and
    // ask about another process.
    if (process == 0 || process > 0xFFFFFFFFull) return false;
    HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (handle == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // another user's: running
    DWORD code = 0;
    // An ended process can still be opened while somebody holds a handle to it, so opening it
    // proves nothing and the exit code decides.
    const bool running = ::GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
    ::CloseHandle(handle);
    return running;
}

Result<PathStatus> statPath(const std::string& path) {
    auto wide = widePath("stat", path);
    if (!wide) return std::unexpected(wide.error());
    // Follows links: the attributes of what a handle opens.
    HANDLE handle = ::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (isMissing(code)) return PathStatus{false, EntryKind::Other};
        // Files opened exclusively by another program still have attributes.
        const DWORD attributes = ::GetFileAttributesW(wide->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return pathError("stat", path, code);
        // Only existence and kind are known on this path; size and time are not filled in.
        return PathStatus{true, kindOf(attributes & ~FILE_ATTRIBUTE_REPARSE_POINT)};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL got = ::GetFileInformationByHandle(handle, &info);
    // Read before CloseHandle(), which may overwrite it; it has a meaning only if the query
    // failed.
    const DWORD code = ::GetLastError();
    ::CloseHandle(handle);
    if (!got) return pathError("stat", path, code);
    const auto join = [](DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; };
    // The handle is already past a link, yet other reparse points, such as placeholders of cloud
    // storage, keep the bit on the file itself; left in, it would turn them into Symlink. The time
    // counts 100-nanosecond steps since 1601, unlike the nanoseconds since 1970 on POSIX.
    return PathStatus{true, kindOf(info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT),
                      join(info.nFileSizeHigh, info.nFileSizeLow),
                      static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

Result<std::vector<DirectoryEntry>> readDirectory(const std::string& path) {
    std::vector<DirectoryEntry> entries;
    if (auto listed = listDirectory(path, entries); !listed) return std::unexpected(listed.error());
    return entries;
}

// The root is visited under the name the caller gave, and the names below it are built from its
// cleaned form. The attributes are those of the path itself, so a root that is a link is visited
// as one and not entered.
Status walk(const std::string& root, const WalkVisitor& visitor) {
    auto wide = widePath("lstat", root);
    if (!wide) return std::unexpected(wide.error());
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) {
        return pathError("lstat", root, ::GetLastError());
    }
    const EntryKind kind = kindOf(data.dwFileAttributes);
    const std::int64_t size = kind == EntryKind::Directory ? 0 : sizeOf(data.nFileSizeHigh, data.nFileSizeLow);
    if (auto visited = visitor(root, kind, size); !visited) return visited;
    if (kind != EntryKind::Directory) return ok();
    return walkDirectory(cleanPath(root), visitor);
}

Result<std::string> readFile(const std::string& path) {
    auto opened = openForReading(path);
    if (!opened) return std::unexpected(opened.error());
    HANDLE file = *opened;
    std::string content;
    LARGE_INTEGER size{};
    // The size only saves reallocations. The loop below runs until a read gives 0 bytes, so a file
    // that grows or reports no size is still read to its end.
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) content.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            const DWORD code = ::GetLastError();
            ::CloseHandle(file);
            return pathError("read", path, code);
        }
        if (n == 0) break;
        content.append(buffer, n);
    }
    ::CloseHandle(file);
    return content;
}

Status createDirectories(const std::string& path) {
    if (path.empty()) return fail("mkdir {}: {}", path, systemErrorText(ERROR_PATH_NOT_FOUND));
    auto wide = widePath("mkdir", path);
    if (!wide) return std::unexpected(wide.error());
    DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ok();
        return pathError("mkdir", path, ERROR_DIRECTORY);
    }
    const std::string parent = parentOf(path);
    if (parent != path && parent != "." && parent.size() > 1 && !(parent.size() <= 3 && parent[1] == ':')) {
        if (auto made = createDirectories(parent); !made) return made;
    }
    // The new directory inherits the profile's access list, which admits only the user and the system.
    if (!::CreateDirectoryW(wide->c_str(), nullptr)) {
        const DWORD code = ::GetLastError();
        // Another process may have created the directory since the first look; then the name
        // exists and is a directory, which counts as success. The error code is saved first
        // because this call can replace it.
        attributes = ::GetFileAttributesW(wide->c_str());
        if (code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return ok();
        }
        return pathError("mkdir", path, code);
    }
    return ok();
}

Status removeFile(const std::string& path) {
    auto wide = widePath("remove", path);
    if (!wide) return std::unexpected(wide.error());
    if (::DeleteFileW(wide->c_str())) return ok();
    const DWORD code = ::GetLastError();
    // DeleteFileW() does not remove directories, so the attributes decide whether
    // RemoveDirectoryW() gets a try. It removes only an empty directory; its own error is reported
    // then, and otherwise that of the first call.
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (::RemoveDirectoryW(wide->c_str())) return ok();
        return pathError("remove", path, ::GetLastError());
    }
    return pathError("remove", path, code);
}

Status renamePath(const std::string& from, const std::string& to) {
    auto wideFrom = widePath("rename", from);
    if (!wideFrom) return std::unexpected(wideFrom.error());
    auto wideTo = widePath("rename", to);
    if (!wideTo) return std::unexpected(wideTo.error());
    // With no flags the move fails if the target exists, as on POSIX, and it does not fall back to
    // copying a file to another volume.
    if (!::MoveFileExW(wideFrom->c_str(), wideTo->c_str(), 0)) return pathError("rename", from, ::GetLastError());
    return ok();
}

// Windows has no per-process limit on sockets and file handles to raise.
Status raiseOpenFileLimit() { return ok(); }

// Windows does not allow a colon in a file name and reads "a:b" as stream b of file a, so the name
// becomes "a-b". Other characters are left alone.
std::string portableFileName(std::string name) {
    std::replace(name.begin(), name.end(), ':', '-');
    return name;
}

// Turns "a\b/c" into "a/b/c". A backslash cannot be part of a Windows file name, so this loses
// nothing.
std::string slashSeparated(std::string_view path) {
    std::string slashed(path);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return slashed;
}

namespace {

bool isAscii(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test without the
    // cast. An empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Does not depend on the locale, as toupper() would, so the result is the same on each machine.
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The invariant upper-case mapping of every character, as the ordinal comparison that ignores case uses it.
void upperCased(std::string_view name, std::string& out) {
    out.clear();
    if (isAscii(name)) {
        out.reserve(name.size());
        for (char c : name) out.push_back(asciiUpper(c));
        return;
    }
    auto wide = windows::toUtf16(name);
    // LCMapStringEx() takes its lengths as int, so a longer name goes to the fallback below.
    if (wide && wide->size() < 0x7FFFFFFF) {
        const int length = static_cast<int>(wide->size());
        // The mapping replaces characters one for one, so the length stays the same and the result
        // may be written over the source, which the call permits for upper case. A length of 0
        // cannot arise, because an empty name was handled as ASCII.
        if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide->data(), length, wide->data(), length,
                            nullptr, nullptr, 0) == length) {
            out = windows::fromUtf16(*wide);
            return;
        }
    }
    // Not UTF-8: its ASCII letters only.
    out.assign(name);
    for (char& c : out) c = asciiUpper(c);
}

}  // namespace

bool sameFileName(std::string_view a, std::string_view b) {
    // The common case needs no conversion and no allocation: "Readme.txt" and "README.TXT" match
    // letter by letter. A single non-ASCII byte in either name sends both through upperCased.
    if (isAscii(a) && isAscii(b)) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
    }
    std::string first, second;
    upperCased(a, first);
    upperCased(b, second);
    return first == second;
}

// Two names have equal keys just when sameFileName holds for them, so keys can serve for lookup.
// The result points into `name` or into `storage`: "README" is returned as it is, while "Readme"
// is written to `storage` as "README". Both must stay alive and unchanged while the key is in use.
std::string_view fileNameKey(std::string_view name, std::string& storage) {
    if (std::none_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80; })) {
        return name;
    }
    upperCased(name, storage);
    return storage;
}

Result<std::unique_ptr<FileReader>> FileReader::openIfExists(const std::string& path) {
    auto wide = widePath("open", path);
    if (!wide) return std::unexpected(wide.error());
    HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // Only a missing file or directory gives the null pointer, which callers must test for;
        // the wider list in isMissing is not used here.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::unique_ptr<FileReader>();
        return pathError("open", path, code);
    }
    return std::unique_ptr<FileReader>(new FileReader(path, reinterpret_cast<std::intptr_t>(file)));
}

FileReader::~FileReader() {
    // -1 is INVALID_HANDLE_VALUE as an integer, and close() leaves it behind, so a handle is
    // closed once.
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<size_t> FileReader::read(char* buffer, size_t size) {
    DWORD n = 0;
    // ReadFile() takes a 32-bit count: a size of 4 GiB would be cut to 0 and look like the end of
    // the file. A larger request is answered with at most 1 GiB, so callers must expect short
    // reads.
    const DWORD request = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, request, &n, nullptr)) {
        return pathError("read", path_, ::GetLastError());
    }
    return static_cast<size_t>(n);
}

// The position is moved during the call and then put back, so a read() on the same reader must not
// run at the same time.
Result<size_t> FileReader::readAt(std::uint64_t offset, char* buffer, size_t size) {
    // With an offset ReadFile moves the file's position too: read() goes on from where it was.
    LARGE_INTEGER position{}, none{};
    if (!::SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), none, &position, FILE_CURRENT)) {
        return pathError("read", path_, ::GetLastError());
    }
    OVERLAPPED at{};
    // The offset travels in two halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD request = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    const bool read = ::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, request, &n, &at);
    // Saved before the position is restored, as that call may overwrite the error.
    const DWORD code = read ? ERROR_SUCCESS : ::GetLastError();
    ::SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), position, nullptr, FILE_BEGIN);
    // With an offset, reading at or past the end fails with this code instead of succeeding with 0
    // bytes. It is turned into a result of 0, as pread() gives on POSIX.
    if (!read && code != ERROR_HANDLE_EOF) return pathError("read", path_, code);
    return static_cast<size_t>(n);
}

Result<std::uint64_t> FileReader::size() const {
    auto found = version();
    if (!found) return std::unexpected(found.error());
    return found->size;
}

// Asks the open handle, not the path, so the answer belongs to the file being read even if its
// name has passed to another. The file index tells two such files apart when size and time agree.
Result<FileReader::Version> FileReader::version() const {
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    // Pipes and consoles can be opened by name too, but have no size or write time to report.
    if (::GetFileType(file) != FILE_TYPE_DISK) return pathError("read", path_, ERROR_INVALID_FUNCTION);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return pathError("read", path_, ::GetLastError());
    const auto join = [](DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; };
    return Version{join(info.nFileSizeHigh, info.nFileSizeLow),
                   static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
                   join(info.nFileIndexHigh, info.nFileIndexLow)};
}

Status FileReader::close() {
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    // Cleared whatever the outcome, so the destructor does not close a handle value that may have
    // been given out again.
    handle_ = -1;
    if (!::CloseHandle(file)) return pathError("close", path_, ::GetLastError());
    return ok();
}

Result<std::unique_ptr<FileReplacement>> FileReplacement::create(const std::string& linkedPath) {
    // Works on the file behind a link, so the link survives. A path that cannot be converted comes
    // back unchanged and fails below, when the temporary's name is converted.
    const std::string path = linkTarget(linkedPath);
    const std::string directory = parentOf(path);
    // A temporary left by a killed process may hold the name: take the next one.
    for (int attempt = 0;; ++attempt) {
        const std::string temporary = fmt::format("{}/.{}.tmp-{}-{}", directory, nameOf(path),
                                                  ::GetCurrentProcessId(), temporaryCounter.fetch_add(1));
        auto wide = widePath("open", temporary);
        if (!wide) return fail("open {}: {}", path, wide.error());
        // CREATE_NEW fails on an existing name instead of opening that file, and the share mode of
        // 0 keeps other programs out until the temporary is closed.
        HANDLE file =
            ::CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return std::unique_ptr<FileReplacement>(
                new FileReplacement(path, temporary, reinterpret_cast<std::intptr_t>(file)));
        }
        const DWORD code = ::GetLastError();
        // Only a taken name is worth another try, up to 101 in all. The error names the target,
        // which the caller knows, and not the temporary.
        if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt == 100) {
            return pathError("open", path, code);
        }
    }
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
    if (handle_ != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = -1;
        // The file was opened without sharing, so it can be deleted only after its handle is
        // closed.
        if (auto wide = widePath("remove", temporary_)) ::DeleteFileW(wide->c_str());
    }
}

Status FileReplacement::write(std::string_view data) {
    if (handle_ == -1) return fail("write {}: file already closed", target_);
    while (!data.empty()) {
        DWORD n = 0;
        // WriteFile() takes a 32-bit count, so 3 GiB go out in three writes of 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
        if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), data.data(), chunk, &n, nullptr)) {
            return pathError("write", target_, ::GetLastError());
        }
        data.remove_prefix(n);
    }
    return ok();
}

// Flushes and closes before the move, so the target's name does not pass to content still on its
// way to the disk. The object is used up afterwards, whether this succeeds or fails.
Status FileReplacement::commit() {
    if (handle_ == -1) return fail("close {}: file already closed", target_);
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (!::FlushFileBuffers(file)) {
        const DWORD code = ::GetLastError();
        discard();
        return pathError("sync", target_, code);
    }
    // From here on discard() does nothing, so the failure paths below delete the temporary
    // themselves.
    handle_ = -1;
    // create() has already converted this same name, which is why the result is used without a
    // test.
    const auto temporary = widePath("rename", temporary_);
    if (!::CloseHandle(file)) {
        const DWORD code = ::GetLastError();
        ::DeleteFileW(temporary->c_str());
        return pathError("close", target_, code);
    }
    auto target = widePath("rename", target_);
    if (!target) {
        ::DeleteFileW(temporary->c_str());
        return std::unexpected(target.error());
    }
    // A replacement of the same file by another thread, or a reader without delete sharing (a virus scanner),
    // holds the target for a moment: try again for up to a second.
    bool moved = false;
    DWORD code = 0;
    for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
        // The write-through flag makes the call return only once the move is on the disk, the part
        // that syncing the directory plays on POSIX.
        moved = ::MoveFileExW(temporary->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (moved) break;
        code = ::GetLastError();
        // These two codes are what a target in use gives; others would not change by waiting. With
        // 100 tries and 10 ms after each, the wait comes to about a second.
        if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
        ::Sleep(10);
    }
    if (!moved) {
        ::DeleteFileW(temporary->c_str());
        return pathError("rename", target_, code);
    }
    return ok();
}

}  // namespace base
