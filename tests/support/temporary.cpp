/*
 * Gives tests throwaway directories, a replaced home variable, file and link helpers, and a way to
 * make file permissions count even for root. The directory paths it hands out are UTF-8 with
 * forward slashes. The directory, home and permission objects undo their change in their
 * destructors, so their scope decides how long it lasts. The home variable belongs to the whole
 * process, while the dropped capabilities concern just the thread that built the object.
 */
#include "support/temporary.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace testsupport {
namespace fs = std::filesystem;
namespace {

std::string toText(const fs::path& path) {
    const auto u8 = path.generic_u8string();
    return std::string(u8.begin(), u8.end());
}

// Goes through char8_t so that the bytes are read as UTF-8 on Windows too, where a plain char
// string would be taken in the system's code page.
fs::path fromText(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

void setVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void unsetVariable(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

#ifdef _WIN32
constexpr const char* homeVariable = "USERPROFILE";
#else
constexpr const char* homeVariable = "HOME";
#endif

}  // namespace

TemporaryDirectory::TemporaryDirectory() : TemporaryDirectory(std::string()) {}

TemporaryDirectory::TemporaryDirectory(const std::string& parent) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path base = (parent.empty() ? fs::temp_directory_path() : fromText(parent)) / ("marrowlume-test-" + std::to_string(stamp) + "-" +
                                                 std::to_string(counter.fetch_add(1)));
    fs::create_directories(base);
    // canonical needs an existing path, so it comes after the creation; it also resolves links in
    // the path.
    path_ = toText(fs::canonical(base));
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // Tests may have taken rights away, and a directory without them cannot be listed or emptied.
    // The error code overloads keep the destructor from throwing.
    fs::permissions(fromText(path_), fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(fromText(path_), ignored);
         !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator enters a directory only on the next increment, so the rights are back in
        // time. Links are left out because permissions would follow them to a target outside the
        // tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(fromText(path_), ignored);
}

TemporaryHome::TemporaryHome() {
    if (const char* previous = std::getenv(homeVariable)) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    setVariable(homeVariable, directory_.path());
}

TemporaryHome::~TemporaryHome() {
    // Runs before directory_ is destroyed, so the variable stops naming the directory before that
    // is removed.
    if (hadPrevious_) {
        setVariable(homeVariable, previous_);
    } else {
        unsetVariable(homeVariable);
    }
}

void makeDirectories(const std::string& path) { fs::create_directories(fromText(path)); }

std::optional<unsigned> permissionBits(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return std::nullopt;
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("stat " + path);
    return static_cast<unsigned>(info.st_mode & 0777);
#endif
}

std::uint64_t currentProcess() {
#ifdef _WIN32
    return ::GetCurrentProcessId();
#else
    return static_cast<std::uint64_t>(::getpid());
#endif
}

bool permissionsBind() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() != 0;
#endif
}

#ifndef _WIN32
namespace {

// Both capability numbers are below 32, so their bits lie in the first of the two data elements.
constexpr unsigned permissionOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool threadCapabilities(__user_cap_data_struct (&data)[2], bool set) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};  // 0: the calling thread
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

}  // namespace
#endif

PermissionsBinding::PermissionsBinding() {
#ifndef _WIN32
    // For a user other than root nothing is changed: active_ is set and restore_ stays false.
    if (::geteuid() != 0) {
        active_ = true;
        return;
    }
    __user_cap_data_struct data[2]{};
    if (!threadCapabilities(data, false)) return;
    saved_ = data[0].effective;
    // Only the effective set is cut; the permitted set stays, which lets the destructor raise the
    // capabilities again.
    data[0].effective &= ~permissionOverrides;
    active_ = threadCapabilities(data, true);
    restore_ = active_;
#endif
}

PermissionsBinding::~PermissionsBinding() {
#ifndef _WIN32
    if (!restore_) return;
    __user_cap_data_struct data[2]{};
    if (!threadCapabilities(data, false)) return;
    data[0].effective = saved_;
    threadCapabilities(data, true);
#endif
}

bool makeDirectoryLink(const std::string& target, const std::string& link) {
    std::error_code error;
    fs::create_directory_symlink(fromText(target), fromText(link), error);
    return !error;
}

bool makeFileLink(const std::string& target, const std::string& link) {
    std::error_code error;
    fs::create_symlink(fromText(target), fromText(link), error);
    return !error;
}

bool isLink(const std::string& path) {
    std::error_code error;
    return fs::is_symlink(fromText(path), error);
}

void setPermissionBits(const std::string& path, unsigned mode) {
    fs::permissions(fromText(path), static_cast<fs::perms>(mode), fs::perm_options::replace);
}

void writeTestFile(const std::string& path, std::string_view content) {
    const fs::path target = fromText(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readTestFile(const std::string& path) {
    std::ifstream in(fromText(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // An empty file makes this insertion set failbit on content, but str() still returns an empty
    // string.
    content << in.rdbuf();
    return content.str();
}

}  // namespace testsupport
