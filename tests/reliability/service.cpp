/*
 * Builds the administration service in dependency order: settings, database, collection, caches
 * pruned against the database, then a listening server whose handler is filled in last. Beside it
 * stand the tools for observing the service from a test: a socket client that sends bytes exactly
 * as given and can write while it reads, a directory listing that can be compared before and
 * after, and memory figures from /proc. The home comes from HOME, so a HomeVariable has to exist
 * before start() is called.
 */
#include "service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/core.h>

#include "game/installation.hpp"
#include "run.hpp"
#include "startup.hpp"

namespace reliability {

// The old value is copied because the pointer from getenv may not survive the setenv below.
// hadPrevious_ tells an unset HOME from an empty one, so that either can be restored.
HomeVariable::HomeVariable(const std::string& path) {
    if (const char* value = std::getenv("HOME")) {
        previous_ = value;
        hadPrevious_ = true;
    }
    ::setenv("HOME", path.c_str(), 1);
}

HomeVariable::~HomeVariable() {
    if (hadPrevious_) {
        ::setenv("HOME", previous_.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

base::Result<std::unique_ptr<AdminService>> AdminService::start() {
    auto settings = marrowlume::openSettings();
    if (!settings) return base::fail("couldn't open settings ({})", settings.error());
    auto database = marrowlume::openDatabase();
    if (!database) return base::fail("couldn't open database ({})", database.error());
    auto directories = settings->getDirectories();
    if (!directories) return base::fail("couldn't get directories ({})", directories.error());
    auto collection = game::NewCollection(*directories);
    if (!collection) return base::fail("couldn't open the collection ({})", collection.error());
    auto caches = marrowlume::openIconCache(marrowlume::getImageURLs(**database));
    if (!caches) return base::fail("couldn't open the icon cache ({})", caches.error());
    // Pruning runs before the server exists, so no request competes with it.
    if (auto pruned = marrowlume::pruneCache(*caches->iconCache, *caches->imageCache, **database); !pruned) {
        return base::fail("couldn't prune cache ({})", pruned.error());
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<AdminService> service(new AdminService);
    service->collection_ = game::NewIdentifiedCollection(*collection, *database);

    // The handler needs the origin, which needs the port: it is made once the server listens.
    auto handler = std::make_shared<std::atomic<std::shared_ptr<marrowlume::httpHandler>>>();
    // The lambda shares ownership of the slot, which therefore outlives start(). The slot is
    // atomic because server threads may read it while this thread stores the handler; a request
    // that comes before the store finds null and leaves the response as it is.
    service->server_ = std::make_unique<webhost::Server>(
        std::vector<webhost::Host>{{marrowlume::administrationHost,
                                    [handler](webhost::Response& response, const webhost::Request& request) {
                                        if (auto admin = handler->load()) admin->ServeHTTP(response, request);
                                    }}},
        std::vector<webhost::Certificate>{}, std::vector<std::shared_ptr<webhost::DomainChallenge>>{});
    // Port 0 lets the system choose a free port. port() and origin() give the real one only after
    // this call, hence the late store of the handler.
    if (auto started = service->server_->Start("127.0.0.1", 0, 0); !started) {
        return base::fail("couldn't listen ({})", started.error());
    }
    handler->store(marrowlume::NewAdmin(service->collection_, caches->iconCache, caches->imageCache,
                                        std::make_shared<marrowlume::settings>(*settings), service->origin()));
    return service;
}

// A test may have called stop() already, so the server's stop has to accept a second call.
AdminService::~AdminService() {
    if (server_) server_->stop();
}

std::string AdminService::origin() const {
    return fmt::format("http://{}:{}", marrowlume::administrationHost, port());
}

int RawReply::status() const {
    // "HTTP/1.1 200 OK"
    if (bytes.size() < 12 || !bytes.starts_with("HTTP/1.")) return 0;
    // The version takes 8 characters and a space follows, so the code starts at index 9 and 12
    // bytes are the least that hold its three digits. atoi stops at the space after them.
    return std::atoi(bytes.c_str() + 9);
}

// Returns the bytes as they came, so a chunked body still has its chunk sizes in it.
std::string RawReply::body() const {
    const size_t end = bytes.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : bytes.substr(end + 4);
}

bool sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, so the view shrinks until it is empty.
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which would end
        // the test process.
        const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

RawReply rawExchange(int port, std::string_view head, void (*sendBody)(int socket), std::chrono::milliseconds timeout) {
    RawReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return reply;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return reply;
    }
    sendAll(fd, head);
    std::thread sender;
    // The body goes out on its own thread so that a server which answers before reading it all
    // can't block both sides. The half-close marks the end of the body while replies can still
    // arrive.
    if (sendBody != nullptr) sender = std::thread([fd, sendBody] {
        sendBody(fd);
        ::shutdown(fd, SHUT_WR);
    });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        // The time left is worked out anew on each pass, so a server that sends a byte now and
        // then can't stretch the time-out. With 20 s allowed and 15 s gone, poll waits at most 5
        // s.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reply.closedByServer = true;
            break;
        }
        reply.bytes.append(buffer, static_cast<size_t>(n));
    }
    // Unblocks a sender that the server no longer reads from.
    ::shutdown(fd, SHUT_RDWR);
    // The descriptor is closed only after the join, as its number could otherwise be reused while
    // the sender still writes to it.
    if (sender.joinable()) sender.join();
    ::close(fd);
    return reply;
}

std::map<std::string, std::string> snapshot(const std::string& root, const std::string& excluded) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string relative = fs::relative(it->path(), root).generic_string();
        // With "cache" excluded, "cache" and "cache/a" are left out but "cache2" stays, because
        // the prefix includes the slash. An excluded directory is not descended into.
        if (!excluded.empty() && (relative == excluded || relative.starts_with(excluded + "/"))) {
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        const auto status = it->symlink_status(error);
        std::ostringstream description;
        description << static_cast<int>(status.type());
        if (status.type() == fs::file_type::regular) description << ' ' << it->file_size(error);
        description << ' ' << fs::last_write_time(it->path(), error).time_since_epoch().count();
        entries[relative] = description.str();
    }
    return entries;
}

namespace {

// Reads a line such as "VmRSS:   1234 kB": atol skips the blanks, stops at the unit, and 1234
// becomes 1263616 bytes. The result is 0 if the field is not there.
long statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size()) * 1024;
    }
    return 0;
}

}  // namespace

long residentBytes() { return statusField("VmRSS"); }

long peakResidentBytes() { return statusField("VmHWM"); }

}  // namespace reliability
