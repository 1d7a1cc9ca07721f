#pragma once
// Temporary directories and a temporary home for tests; nothing touches the real home directory.

#include <string>
#include <string_view>

namespace testsupport {

// A fresh directory, removed with everything in it when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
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

// Writes a file, creating its parent directories.
void writeTestFile(const std::string& path, std::string_view content);
std::string readTestFile(const std::string& path);
void makeDirectories(const std::string& path);

}  // namespace testsupport
