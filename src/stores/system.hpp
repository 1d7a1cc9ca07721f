#pragma once
// What the library finder may read of a PC: the registry in both views, known folders, fixed drives and files.
// One implementation per platform (system_windows.cpp, system_posix.cpp) and a fixture for tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/limits.hpp"

namespace stores {

enum class Hive { LocalMachine, CurrentUser };

// The registry's two views on 64-bit Windows: 32-bit programs write theirs under WOW6432Node.
enum class View { Native, Wow32 };

enum class Folder {
    ProgramFiles,
    ProgramFilesX86,
    ProgramData,
    LocalAppData,
    RoamingAppData,
    Profile,
    // Folders that hold no games of their own: never a library or an installation.
    Windows,
    UserProfiles,  // the folder of all users' profiles
    Public,
    Desktop,
    Documents,
    Downloads,
    Music,
    Pictures,
    Videos,
    SavedGames,
};

struct RegistryValue {
    enum class Type { Text, Number, Other };
    Type type = Type::Other;
    std::string text;          // REG_SZ, REG_EXPAND_SZ (expanded), in UTF-8
    std::uint64_t number = 0;  // REG_DWORD, REG_QWORD

    static RegistryValue Text(std::string text) { return {Type::Text, std::move(text), 0}; }
    static RegistryValue Number(std::uint64_t number) { return {Type::Number, {}, number}; }
};

class System {
public:
    virtual ~System() = default;

    // The names of a key's subkeys (none when the key is missing), in the registry's order.
    virtual std::vector<std::string> subkeys(Hive hive, View view, std::string_view key) const = 0;
    // One value of a key; nothing when the key or the value is missing.
    virtual std::optional<RegistryValue> value(Hive hive, View view, std::string_view key,
                                               std::string_view name) const = 0;
    // A known folder as this system's path; empty when the system has none.
    virtual std::string folder(Folder folder) const = 0;
    // The roots of the fixed drives that are ready, as this system's paths ("C:", "D:").
    virtual std::vector<std::string> fixedDrives() const = 0;
    // A path as a store records it ("D:\Games\Foo", "d:/games/foo") as this system's path: "/" between elements,
    // cleaned. Empty when it names no absolute path on a drive.
    virtual std::string path(std::string_view recorded) const = 0;
    // Why this system keeps no store records at all; empty where it may.
    virtual std::string unsupported() const { return ""; }

    // A record file's bytes, up to `maximum`; nothing when it does not exist. One larger fails as too large.
    virtual base::Result<std::optional<std::string>> readFile(const std::string& path,
                                                              std::uint64_t maximum = base::limits::recordBytes) const;
    // A file opened for reading in parts, for records too large to hold; nothing when it does not exist.
    virtual base::Result<std::optional<base::OpenedFile>> open(const std::string& path) const;
    // A folder's entries, sorted by name.
    virtual base::Result<std::vector<base::DirectoryEntry>> list(const std::string& path) const;
    virtual bool isDirectory(const std::string& path) const;
};

// This platform's own: the real registry and folders on Windows; elsewhere one that finds nothing and says so.
std::shared_ptr<const System> NewSystem();

// The Windows form of a recorded path, as the Windows system and the fixture read it: "X:" and the rest with "/",
// cleaned ("d:\Games\\Foo\" gives "D:/Games/Foo"); empty for anything that is not an absolute drive path.
std::string drivePath(std::string_view recorded);

// Keys and paths as Windows compares them: ASCII letters folded to lower case (base::equalsNoCase compares so).
std::string folded(std::string_view text);

}  // namespace stores
