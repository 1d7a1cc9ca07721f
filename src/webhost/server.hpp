#pragma once
// A small multi-host HTTP/1.1 server: one listening address serves several named hosts, each request
// going to the handler of the host named in it. Optional HTTPS with the certificate chosen by server
// name, a redirect of "www." names to https, and answers to ACME HTTP-01 challenges.
//
// Each connection is served on a thread of its own, so handlers run concurrently and a slow one holds
// up only its own connection. Handlers run with the whole request read; their response is buffered and
// sent whole with a Content-Length.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"

namespace webhost {

// Header fields in the order received or set; names compare without regard to letter case.
class Headers {
public:
    // The first value of the field, "" when absent.
    std::string get(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    bool has(std::string_view name) const;
    // Replaces every field of that name.
    void set(std::string name, std::string value);
    void add(std::string name, std::string value);
    void remove(std::string_view name);
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

struct Request {
    std::string method;
    std::string target;    // exactly as in the request line: path and query, not decoded
    std::string path;      // the target's path, percent-decoded ("+" stays "+")
    std::string rawQuery;  // the target's query without "?", not decoded
    std::string host;      // the Host header, or the authority of an absolute target; port included
    int version = 11;      // 10 for HTTP/1.0, 11 for HTTP/1.1
    Headers headers;
    std::string body;         // read whole
    bool bodyFailed = false;  // reading the body failed (over maxBodyBytes, malformed); `body` is empty
};

// What a handler answers. Nothing written means status 200 with an empty body.
class Response {
public:
    // Fields to send; changes made after the status is written are not sent.
    Headers& header() { return headers_; }
    // The first call counts; 100 to 999 (informational codes other than 101 are not sent).
    // Throws std::invalid_argument for other codes.
    void writeHeader(int status);
    // Appends to the body, writing status 200 first if no status was written.
    void write(std::string_view bytes);
    // Makes the file's content the body, writing status 200 first if no status was written. The server sends it
    // without copying it through this process where the system allows. Throws std::logic_error when anything
    // was written before; writing after it throws too.
    void writeFile(base::OpenedFile file);

    // For the server.
    int status() const { return status_ == 0 ? 200 : status_; }
    const Headers& sentHeaders() const { return status_ == 0 ? headers_ : sent_; }
    const std::string& body() const { return body_; }
    std::string releaseBody() { return std::move(body_); }
    // The body's file, when the handler gave one.
    std::optional<base::OpenedFile>& file() { return file_; }

private:
    Headers headers_;
    Headers sent_;
    int status_ = 0;
    std::string body_;
    std::optional<base::OpenedFile> file_;
};

using Handler = std::function<void(Response&, const Request&)>;

inline constexpr std::size_t maxBodyBytes = std::size_t{16} << 20;

struct Host {
    std::string Name;  // compared byte for byte
    Handler RequestHandler;
};

// A certificate chain (leaf first) and its private key, both PEM text.
struct Certificate {
    std::string chainPEM;
    std::string privateKeyPEM;
};

struct Timeouts {
    // A whole request, headers and body, from the start of reading it; also bounds the wait for the
    // next request on a kept-alive connection.
    std::chrono::milliseconds read{5000};
    // Writing a response, from its start.
    std::chrono::milliseconds write{10000};
};

class DomainChallenge;

namespace detail {
struct ConnectionSlot;
class TlsServer;
}  // namespace detail

class Server {
public:
    Server(std::vector<Host> hosts, std::vector<Certificate> certificates,
           std::vector<std::shared_ptr<DomainChallenge>> domainChallenges, Timeouts timeouts = {});
    // Stops serving.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens for HTTP on ip:httpPort and, with certificates, for HTTPS on ip:httpsPort; serving goes
    // on in background threads. Port 0 picks a free port (see httpPort(), httpsPort()).
    base::Status Start(std::string_view ip, int httpPort, int httpsPort);
    // The bound ports; 0 when not listening.
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    // Closes the listeners and the connections and waits for their threads (a handler that is running
    // finishes first).
    void stop();

    // The handler of every request on every listener.
    void routeRequest(Response& response, const Request& request) const;
    // The handler of the host with exactly that name, else nullptr.
    const Handler* findHost(std::string_view name) const;
    // The first challenge that answers for the host name, else nullptr.
    DomainChallenge* findDomainChallenge(std::string_view hostName) const;

private:
    struct Listener;
    base::Status serve(std::string_view ip, int port, const std::vector<Certificate>& certificates, int& boundPort);
    void acceptNext(Listener& listener);
    void retryAccept(Listener& listener, const base::Error& failure);
    void serveConnection(Listener& listener, std::uint64_t id, std::shared_ptr<detail::ConnectionSlot> slot,
                         std::shared_ptr<detail::TlsServer> tls);
    void joinFinishedThreads();

    std::vector<Host> Hosts;
    std::vector<Certificate> Certificates;
    std::vector<std::shared_ptr<DomainChallenge>> DomainChallenges;
    Timeouts timeouts_;
    Handler route_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    // Connections run on threads of their own; stop() cancels them and waits until runningThreads_ is empty.
    // A finishing thread moves its handle to finishedThreads_, joined on its listener's thread or in stop(),
    // so no thread outlives the server (its last steps include the TLS library's per-thread clean-up).
    std::mutex connectionsMutex_;
    std::condition_variable connectionsDone_;
    std::set<detail::ConnectionSlot*> connections_;
    std::uint64_t nextThreadId_ = 0;
    std::map<std::uint64_t, std::thread> runningThreads_;
    std::map<std::uint64_t, std::thread> finishedThreads_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
};

// Starts a server for the hosts that lives, and serves, until the process ends. Returns once the
// listeners are open.
base::Status Serve(std::map<std::string, Handler> hostHandlers, std::vector<Certificate> certificates,
                   std::vector<std::shared_ptr<DomainChallenge>> domainChallenges, std::string_view ip, int httpPort,
                   int httpsPort);

// Percent-decodes a URL path: "%2F" gives "/", "+" stays "+"; a "%" without two hexadecimal digits fails
// with `invalid URL escape "%zz"`.
base::Result<std::string> unescapePath(std::string_view text);

}  // namespace webhost
