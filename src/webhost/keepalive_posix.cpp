/*
 * Sets the socket options through setsockopt and waits with poll. A caller has two ways to wait:
 * waitInsideCalls makes the socket blocking with time-outs, and where that returns false,
 * waitForSocket polls before the next try.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <system_error>

#include "webhost/keepalive.hpp"

namespace webhost {

namespace {

base::Status setOption(NativeSocket socket, int level, int option, int value) {
    if (setsockopt(static_cast<int>(socket), level, option, &value, sizeof value) != 0) {
        return base::fail("setsockopt: {}", std::system_category().message(errno));
    }
    return base::ok();
}

}  // namespace

base::Status enableKeepAlive(NativeSocket socket) { return setOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1); }

base::Status setKeepAlivePeriod(NativeSocket socket, std::chrono::seconds period) {
    // One period serves as idle time and as interval: with 60 s, the first probe goes out after 60
    // idle seconds and unanswered ones follow 60 s apart.
    const int seconds = static_cast<int>(period.count());
#if defined(TCP_KEEPIDLE)
    if (auto status = setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, seconds); !status) return status;
#else
    if (auto status = setOption(socket, IPPROTO_TCP, TCP_KEEPALIVE, seconds); !status) return status;
#endif
    return setOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, seconds);
}

base::Status prepareListenerSocket(NativeSocket socket) { return setOption(socket, SOL_SOCKET, SO_REUSEADDR, 1); }

bool waitInsideCalls(NativeSocket socket, std::chrono::milliseconds slice) {
    const int fd = static_cast<int>(socket);
    // Splits the slice into seconds and microseconds: 1500 ms becomes 1 and 500000. A slice of 0
    // would mean no time-out at all.
    const timeval time{static_cast<time_t>(slice.count() / 1000), static_cast<suseconds_t>(slice.count() % 1000 * 1000)};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time) != 0) {
        return false;
    }
    // The time-outs only matter on a blocking socket, so O_NONBLOCK is cleared, and only after
    // both are set: otherwise a call could block without end.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

base::Status waitForSocket(NativeSocket socket, bool writing, std::chrono::milliseconds limit) {
    pollfd entry{static_cast<int>(socket), static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    // A time-out returns 0 and a signal gives EINTR; both count as ok because the caller tries
    // again anyway. A negative limit would wait without end.
    if (::poll(&entry, 1, static_cast<int>(limit.count())) < 0 && errno != EINTR) {
        return base::fail("poll: {}", std::system_category().message(errno));
    }
    return base::ok();
}

}  // namespace webhost
