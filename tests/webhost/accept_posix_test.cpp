// Socket-level behaviour that needs POSIX calls to provoke or to observe.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "webhost/keepalive.hpp"
#include "webhost/log/log.hpp"
#include "webhost/server.hpp"

namespace {

using namespace std::chrono_literals;

int intOption(int socket, int level, int option) {
    // If getsockopt fails, -1 stays, which none of the expected values equals.
    int value = -1;
    socklen_t size = sizeof value;
    getsockopt(socket, level, option, &value, &size);
    return value;
}

// Reads the options back from the kernel, so it checks what the socket really holds and not just
// that the calls succeeded.
TEST(WebHostKeepAlive, SetsKeepAliveWithASixtySecondPeriod) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    ASSERT_TRUE(webhost::enableKeepAlive(static_cast<webhost::NativeSocket>(socket)));
    ASSERT_TRUE(webhost::setKeepAlivePeriod(static_cast<webhost::NativeSocket>(socket), webhost::keepAlivePeriod));
    EXPECT_EQ(intOption(socket, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(socket, IPPROTO_TCP, TCP_KEEPIDLE), 60);
    EXPECT_EQ(intOption(socket, IPPROTO_TCP, TCP_KEEPINTVL), 60);
    ::close(socket);

    // A descriptor that has just been closed makes setsockopt fail in a predictable way, which
    // shows that the error names both the call and the system's reason.
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    ::close(closed);
    EXPECT_EQ(webhost::enableKeepAlive(static_cast<webhost::NativeSocket>(closed)).error().message(),
              "setsockopt: Bad file descriptor");
}

// Running out of file descriptors fails accepts for a while; the listener must not give up.
TEST(WebHostAccept, GoesOnAcceptingAfterRunningOutOfDescriptors) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    // The logger is called from the server's side while the test thread waits, so the lines are
    // guarded by the mutex and each new one wakes the waiter.
    webhost::log::Log.setLogger([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
        changed.notify_all();
    });
    webhost::Server server({{"admin.test", [](webhost::Response& response, const webhost::Request&) {
                                 response.write("accepted");
                             }}},
                           {}, {});
    ASSERT_TRUE(server.Start("127.0.0.1", 0, 0));

    // The client's socket must exist before the limit is lowered, as it needs a descriptor of its
    // own. Server and client share this process and so its limit.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    // Bounds each recv below, so a server that never answers fails the test instead of hanging it.
    const timeval patience{20, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.httpPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    // dup returns the lowest free number. With 0 to 8 open it gives 9, and a limit of 9 allows
    // only numbers below 9, which are all taken, so the next accept finds none.
    const int lowestFree = dup(0);
    ::close(lowestFree);
    rlimit exhausted = original;
    exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &exhausted), 0);

    // This succeeds although accept can't: the kernel completes the handshake for the listening
    // socket, and the request waits in its buffer until the connection is accepted.
    const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string request = "GET / HTTP/1.1\r\nHost: admin.test\r\nConnection: close\r\n\r\n";
    const bool sent = connected && ::send(client, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
    bool retried = false;
    {
        std::unique_lock lock(mutex);
        // The limit stays low until the retry is logged. Raising it earlier could let the first
        // accept succeed and leave the retry untested.
        retried = changed.wait_for(lock, 20s, [&] {
            for (const std::string& line : lines) {
                if (line.starts_with("serve couldn't accept a connection, retrying in ")) return true;
            }
            return false;
        });
    }
    // The limit is restored before any assertion, because a failing ASSERT leaves the test at once
    // and would leave later tests without descriptors.
    setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(retried);

    std::string reply;
    char buffer[4096];
    // "Connection: close" in the request makes the end of the stream mark the end of the reply.
    for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    ::close(client);
    // The logger refers to locals of this test, so it is removed before they go.
    webhost::log::Log.setLogger(nullptr);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\naccepted")) << reply;
    {
        std::lock_guard lock(mutex);
        for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("serve couldn't serve")) << line;
    }
}

}  // namespace
