#pragma once
// Helpers for the reliability tests: the administration service in this process for a home given in HOME, raw
// HTTP exchanges, and snapshots of a directory tree.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "admin.hpp"
#include "base/error.hpp"
#include "game/identity.hpp"
#include "webhost/server.hpp"

namespace reliability {

// Points HOME at `path` for the object's life.
class HomeVariable {
public:
    explicit HomeVariable(const std::string& path);
    ~HomeVariable();
    HomeVariable(const HomeVariable&) = delete;
    HomeVariable& operator=(const HomeVariable&) = delete;

private:
    std::string previous_;
    bool hadPrevious_ = false;
};

// The administration service as the normal run builds it (settings, database, scan, caches, pruning), for the
// home in HOME, on a free port of 127.0.0.1 under the administration host name.
class AdminService {
public:
    static base::Result<std::unique_ptr<AdminService>> start();
    ~AdminService();

    int port() const { return server_->httpPort(); }
    // Stops serving once the requests being handled are done; the catalogue stays for inspection.
    void stop() { server_->stop(); }
    std::string origin() const;
    game::IdentifiedCollection& collection() { return *collection_; }

private:
    AdminService() = default;
    std::shared_ptr<game::IdentifiedCollection> collection_;
    std::unique_ptr<webhost::Server> server_;
};

// Everything a raw exchange got back: the bytes up to the server's close, and how it ended.
struct RawReply {
    std::string bytes;
    bool closedByServer = false;  // end of stream or reset, rather than our time-out
    int status() const;           // from the status line; 0 when there is none
    std::string body() const;     // after the blank line that ends the header
};

// Sends `head` (request line and header fields), then runs `sendBody` on a thread of its own, if given, while it
// reads the reply until the server closes or `timeout` passes. The body sender gets the connected socket.
RawReply rawExchange(int port, std::string_view head, void (*sendBody)(int socket) = nullptr,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Writes all of `bytes` to the socket; false when the peer went away first.
bool sendAll(int socket, std::string_view bytes);

// The entries below `root`, not following links, each as "kind size modification-time", keyed by their path
// relative to `root`. Entries at or below `excluded` (relative) are left out.
std::map<std::string, std::string> snapshot(const std::string& root, const std::string& excluded = "");

// Resident set size of this process, in bytes.
long residentBytes();

// Peak resident set size of this process so far, in bytes.
long peakResidentBytes();

}  // namespace reliability
