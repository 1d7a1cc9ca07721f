// One program at a time on POSIX systems: an exclusive lock (flock) on "running.lock" in the home directory,
// held through a descriptor left open until the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "base/path.hpp"
#include "instance.hpp"

namespace marrowlume {

base::Result<bool> claimSingleInstance(const std::string& homeDirectory) {
    const std::string path = base::joinPath(homeDirectory, "running.lock");
    // A lock belongs to its open file: this process asks once per home.
    static std::mutex guard;
    static std::set<std::string> held;
    std::lock_guard lock(guard);
    if (held.contains(path)) return true;
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) return base::fail("open {}: {}", path, std::strerror(errno));
    int locked;
    while ((locked = ::flock(descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked == 0) {
        held.insert(path);
        return true;  // the descriptor stays open: the lock lasts as long as the process
    }
    const int error = errno;
    ::close(descriptor);
    if (error == EWOULDBLOCK) return false;
    return base::fail("lock {}: {}", path, std::strerror(error));
}

void showRunningInstance() {}

}  // namespace marrowlume
