#pragma once
// Sending a file to a connection straight from the system's file cache, without copying it through this process;
// one implementation per platform.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <system_error>

#include "webhost/keepalive.hpp"

namespace webhost {

struct FileSend {
    enum class Outcome {
        Sent,         // the head and the whole file
        Unsupported,  // no byte of the file sent: the system can't send it so, and the caller copies it instead
        GaveUp,       // the wait limit gave no more time
        Failed,
    };
    Outcome outcome = Outcome::Sent;
    std::uint64_t headSent = 0;  // bytes of the head that went out
    std::error_code error;       // for Failed
};

// How long the send may still wait for the connection to take more; zero or less gives up.
using WaitLimit = std::function<std::chrono::milliseconds()>;

// Sends `head` and then the first `size` bytes of the open file (a descriptor or a Windows HANDLE, read from its
// start whatever its position) to the connected socket: on POSIX systems non-blocking, or blocking with a send
// time-out; on Windows open for overlapped use. While the connection takes no more, waits at most `waitLimit()` at
// a time.
FileSend sendHeadAndFile(NativeSocket socket, std::string_view head, std::intptr_t file, std::uint64_t size,
                         const WaitLimit& waitLimit);

}  // namespace webhost
