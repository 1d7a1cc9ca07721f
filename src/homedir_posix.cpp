// The home directory on POSIX systems: $HOME when set and absolute, else the account's passwd entry.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "homedir.hpp"

namespace marrowlume {

base::Result<std::string> currentUserHomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::string(home);
    const uid_t uid = ::getuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no value to give, and even a real one is only a starting
    // size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    for (;;) {
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
        // ERANGE means the entry did not fit, so the buffer doubles, 16384 to 32768 and so on,
        // until it has reached 1 MiB.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0) return base::fail("user: lookup userid {}: {}", uid, std::strerror(rc));
        break;
    }
    if (result == nullptr) return base::fail("user: unknown userid {}", uid);
    // pw_dir points into `buffer`, so the text is copied before that is freed.
    return std::string(result->pw_dir);
}

}  // namespace marrowlume
