#pragma once
// Temporary directories and a temporary home for tests; nothing touches the real home directory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// A fresh directory, removed with everything in it when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    // Inside `parent` rather than the system's temporary directory (unless empty).
    explicit TemporaryDirectory(const std::string& parent);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view relative) const { return path_ + "/" + std::string(relative); }

private:
    std::string path_;
};

// Points HOME (USERPROFILE on Windows) at a fresh directory for the object's life.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    const std::string& path() const { return directory_.path(); }
    std::string stateDirectory() const { return directory_.path() + "/.marrowlume"; }

private:
    TemporaryDirectory directory_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// This process's number.
std::uint64_t currentProcess();

// Writes a file, creating its parent directories.
void writeTestFile(const std::string& path, std::string_view content);
std::string readTestFile(const std::string& path);
void makeDirectories(const std::string& path);

// The permission bits of a file (mode & 0777); none on Windows, where access lists stand in for them.
std::optional<unsigned> permissionBits(const std::string& path);
// Whether file permissions bind this process (not for root, nor on Windows): tests of unreadable files need it.
bool permissionsBind();
// While it lives, file permissions bind the calling thread, also as root (whose thread then drops the
// capabilities that override them); not active where that cannot be had (Windows).
class PermissionsBinding {
public:
    PermissionsBinding();
    ~PermissionsBinding();
    PermissionsBinding(const PermissionsBinding&) = delete;
    PermissionsBinding& operator=(const PermissionsBinding&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    bool restore_ = false;
    unsigned saved_ = 0;
};

// Makes a symbolic link to a directory; false where the system refuses (Windows without the privilege, Wine).
bool makeDirectoryLink(const std::string& target, const std::string& link);
// Makes a symbolic link to a file; false where the system refuses.
bool makeFileLink(const std::string& target, const std::string& link);
// True when the path itself is a symbolic link.
bool isLink(const std::string& path);

// Changes a file's permission bits (POSIX only).
void setPermissionBits(const std::string& path, unsigned mode);

}  // namespace testsupport
