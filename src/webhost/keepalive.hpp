#pragma once
// Socket options of the listener and of accepted connections, and waiting on a connection; one implementation
// per platform.

#include <chrono>
#include <cstdint>

#include "base/error.hpp"

namespace webhost {

// A native socket handle (a file descriptor, or a Windows SOCKET).
using NativeSocket = std::uintptr_t;

inline constexpr std::chrono::seconds keepAlivePeriod{60};

// Turns on TCP keep-alive probes.
base::Status enableKeepAlive(NativeSocket socket);
// Idle time before the first probe and the interval between probes.
base::Status setKeepAlivePeriod(NativeSocket socket, std::chrono::seconds period);
// Before bind: lets a listener reuse a port that closed connections still hold, never one that
// another listener holds.
base::Status prepareListenerSocket(NativeSocket socket);

// Lets every receive and send on the connection wait inside the call for at most `slice`, in place of a separate
// wait before it: one system call fewer per request. False where the system can't (the socket is then left
// non-blocking and the caller waits with waitForSocket).
bool waitInsideCalls(NativeSocket socket, std::chrono::milliseconds slice);

// Waits until the connection can be read (or written), or until `limit` has passed; either way it returns ok,
// and the caller tries again. Fails only when the system cannot wait on the socket.
base::Status waitForSocket(NativeSocket socket, bool writing, std::chrono::milliseconds limit);

}  // namespace webhost
