#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <cerrno>

#include "webhost/sendfile.hpp"

namespace webhost {

namespace {

FileSend::Outcome failure(FileSend& result, int code) {
    result.error = std::error_code(code, std::system_category());
    return result.outcome = FileSend::Outcome::Failed;
}

// Waits until the socket takes more; false when the send ends here (its outcome set).
bool waitToWrite(NativeSocket socket, const WaitLimit& waitLimit, FileSend& result) {
    const auto limit = waitLimit();
    if (limit.count() <= 0) {
        result.outcome = FileSend::Outcome::GaveUp;
        return false;
    }
    if (!waitForSocket(socket, true, limit)) {
        failure(result, errno);
        return false;
    }
    return true;
}

// sendfile has no MSG_NOSIGNAL: on a connection the peer closed it raises SIGPIPE, which would end the process. The
// calling thread keeps SIGPIPE blocked from its first file send on, and one raised is taken off at once.
void blockBrokenPipeSignal() {
    thread_local bool blocked = false;
    if (blocked) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    blocked = pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

void dropBrokenPipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    const timespec now{};
    while (sigtimedwait(&set, nullptr, &now) > 0) {
    }
}

}  // namespace

FileSend sendHeadAndFile(NativeSocket socket, std::string_view head, std::intptr_t file, std::uint64_t size,
                         const WaitLimit& waitLimit) {
    const int fd = static_cast<int>(socket);
    FileSend result;
    while (result.headSent < head.size()) {
        // With MSG_MORE the head waits for the file's first bytes and leaves in the same segment.
        const ssize_t n = ::send(fd, head.data() + result.headSent, head.size() - result.headSent,
                                 MSG_NOSIGNAL | (size > 0 ? MSG_MORE : 0));
        if (n >= 0) {
            result.headSent += static_cast<std::uint64_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitToWrite(socket, waitLimit, result)) return result;
        } else if (errno != EINTR) {
            failure(result, errno);
            return result;
        }
    }
#if defined(__linux__)
    off_t offset = 0;
    while (static_cast<std::uint64_t>(offset) < size) {
        const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(size - offset, std::uint64_t{1} << 30));
        // The offset is the call's own: the file's position does not move.
        blockBrokenPipeSignal();
        const ssize_t n = ::sendfile(fd, static_cast<int>(file), &offset, chunk);
        if (n > 0) continue;
        if (n < 0 && errno == EPIPE) {
            dropBrokenPipeSignal();
            errno = EPIPE;
        }
        if (n == 0) {
            failure(result, EIO);  // the file is shorter than its size said
            return result;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitToWrite(socket, waitLimit, result)) return result;
        } else if (offset == 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            result.outcome = FileSend::Outcome::Unsupported;
            return result;
        } else if (errno != EINTR) {
            failure(result, errno);
            return result;
        }
    }
#else
    (void)file;
    if (size > 0) result.outcome = FileSend::Outcome::Unsupported;
#endif
    return result;
}

}  // namespace webhost
