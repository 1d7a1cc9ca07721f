/*
 * Sets the socket options through Winsock and waits with WSAPoll. Since waitInsideCalls refuses
 * here, waiting on a connection is left to waitForSocket.
 */
#include <winsock2.h>
#include <mstcpip.h>

#include <system_error>

#include "webhost/keepalive.hpp"

namespace webhost {

namespace {

base::Status failure(std::string_view call) {
    // Reads the thread's last Winsock error, so it has to run right after the failed call, before
    // another one replaces the code.
    return base::fail("{}: {}", call, std::system_category().message(WSAGetLastError()));
}

}  // namespace

base::Status enableKeepAlive(NativeSocket socket) {
    const BOOL on = TRUE;
    if (setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
        return failure("setsockopt");
    }
    return base::ok();
}

base::Status setKeepAlivePeriod(NativeSocket socket, std::chrono::seconds period) {
    // A single control call switches the probes on and sets both times, here in milliseconds: a
    // period of 60 s becomes 60000 for the idle time and for the interval.
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(std::chrono::milliseconds(period).count());
    values.keepaliveinterval = values.keepalivetime;
    DWORD returned = 0;
    if (WSAIoctl(static_cast<SOCKET>(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
                 nullptr, nullptr) != 0) {
        return failure("WSAIoctl");
    }
    return base::ok();
}

base::Status prepareListenerSocket(NativeSocket socket) {
    const BOOL on = TRUE;
    // On Windows SO_REUSEADDR would let a second socket bind a port that is in use, so exclusive
    // use is asked for instead.
    if (setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
        return failure("setsockopt");
    }
    return base::ok();
}

base::Status waitForSocket(NativeSocket socket, bool writing, std::chrono::milliseconds limit) {
    WSAPOLLFD entry{static_cast<SOCKET>(socket), static_cast<SHORT>(writing ? POLLWRNORM : POLLRDNORM), 0};
    // A time-out returns 0, not SOCKET_ERROR, and so counts as ok.
    if (WSAPoll(&entry, 1, static_cast<INT>(limit.count())) == SOCKET_ERROR) return failure("WSAPoll");
    return base::ok();
}

// A receive that times out leaves a Windows socket in an undefined state: waits stay separate.
bool waitInsideCalls(NativeSocket, std::chrono::milliseconds) { return false; }

}  // namespace webhost
