// The server: listeners, the accept loop, plain HTTP connections and the routing of requests to hosts.

#include "webhost/server.hpp"

#include <exception>
#include <functional>
#include <system_error>
#include <mutex>
#include <new>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/allocator.hpp"
#include "webhost/connection.hpp"
#include "webhost/domainchallenge.hpp"
#include "webhost/keepalive.hpp"
#include "webhost/log/log.hpp"
#include "webhost/stacktrace.hpp"
#include "webhost/tls.hpp"
#include "webhost/wwwhost.hpp"

namespace webhost {

namespace {

using namespace std::chrono_literals;
using detail::asio::ip::tcp;
namespace asio = detail::asio;
namespace beast = detail::beast;

// A target under this prefix goes to a domain challenge or gets 404; routeRequest does not pass it
// to a host's handler.
constexpr std::string_view challengePrefix = "/.well-known/acme-challenge/";

// Accept failures that concern one connection or a passing shortage, after which accepting goes on.
bool temporaryAcceptError(const beast::error_code& error) {
    namespace errc = boost::system::errc;
    // An error missing from this list makes acceptNext close the listener for good. The last
    // comparison covers the system-wide file limit, which has no asio::error value, beside
    // no_descriptors for the limit of the process.
    return error == asio::error::connection_aborted || error == asio::error::connection_reset ||
           error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
           error == asio::error::no_memory || error == asio::error::interrupted || error == asio::error::try_again ||
           error == asio::error::would_block || error == asio::error::timed_out ||
           error == errc::too_many_files_open_in_system;
}

// A listening TCP socket whose accepted connections use keep-alive probes.
class tcpKeepAliveListener {
public:
    explicit tcpKeepAliveListener(asio::io_context& io) : acceptor_(io) {}

    // Each step depends on the one before, and the first failure is returned with the step's name.
    // prepareListenerSocket gets the handle while it is open but not yet bound, the point at which
    // options that affect binding still count.
    base::Status Listen(std::string_view ip, int port) {
        // Checked before the cast to unsigned short below, where 65536 would wrap to 0 and bind a
        // free port instead of failing.
        if (port < 0 || port > 65535) return base::fail("invalid port {}", port);
        beast::error_code error;
        const auto address = asio::ip::make_address(std::string(ip), error);
        if (error) return base::fail("invalid IP address {}", ip);
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        acceptor_.open(endpoint.protocol(), error);
        if (error) return base::fail("socket: {}", error.message());
        if (auto status = prepareListenerSocket(acceptor_.native_handle()); !status) return status;
        acceptor_.bind(endpoint, error);
        if (error) return base::fail("bind: {}", error.message());
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
        if (error) return base::fail("listen: {}", error.message());
        return base::ok();
    }

    // Calls done(connection or failure, whether accepting may go on) with the next connection, its socket
    // bound to `connectionContext`.
    template <class Done>
    void Accept(asio::io_context& connectionContext, Done done) {
        acceptor_.async_accept(connectionContext, [done = std::move(done)](beast::error_code error,
                                                                           tcp::socket socket) mutable {
            if (error) {
                done(base::fail("Accept couldn't accpet connection ({})", error.message()),
                     temporaryAcceptError(error));
                return;
            }
            // The socket is owned by this lambda, so returning early from here on closes that one
            // connection. The listener itself is unharmed, hence the true for going on.
            if (auto status = enableKeepAlive(socket.native_handle()); !status) {
                done(base::fail("Accept couldn't set keep-alive ({})", status.error()), true);
                return;
            }
            if (auto status = setKeepAlivePeriod(socket.native_handle(), keepAlivePeriod); !status) {
                done(base::fail("Accept couldn't set keep-alive period ({})", status.error()), true);
                return;
            }
            done(base::Result<tcp::socket>(std::move(socket)), true);
        });
    }

    // Tells the port the system picked when Listen was given port 0. On failure the endpoint is a
    // default one with port 0, which the server's port getters use for "not listening".
    tcp::endpoint Addr() const {
        beast::error_code ignored;
        return acceptor_.local_endpoint(ignored);
    }

    // May be called again on a closed acceptor: stop() does so after a permanent accept failure
    // has already closed it.
    void Close() {
        beast::error_code ignored;
        acceptor_.close(ignored);
    }

private:
    tcp::acceptor acceptor_;
};

// Serves the requests, then closes in two steps so that the client can still read the last
// response.
void servePlainConnection(detail::ConnectionSlot& slot, tcp::socket socket, const detail::ConnectionSettings& settings) {
    detail::deadlineStream stream(std::move(socket), slot);
    detail::serveRequests(stream, slot, settings);
    beast::error_code error;
    // Ends our side first, then reads and drops what the client still sends. Closing a socket with
    // unread input makes TCP reset the connection, which can destroy a response still on its way.
    // A failed shutdown leaves the error set and so skips the reading.
    stream.socket().shutdown(tcp::socket::shutdown_send, error);
    std::array<char, 4096> discarded;
    // Set once before the loop, so that a client which keeps sending does not renew the time with
    // each read.
    stream.expires_after(detail::lingerTime);
    while (!error) stream.read_some(asio::buffer(discarded), error);
    stream.close();
}

}  // namespace

// Members are destroyed bottom up: the acceptor before its io_context, the io_context (which may hold
// an accept bound to `next`) before the next connection's slot, which holds a socket on `connections`.
// The accepted sockets all share `connections`, which is never run: they are read and written synchronously.
struct Server::Listener {
    asio::io_context connections{1};
    // The slot for the connection to come, made by acceptNext before it arms the accept and moved
    // to the connection's thread afterwards.
    std::shared_ptr<detail::ConnectionSlot> next;
    // Null on a plain HTTP listener; serveConnection picks the protocol by it.
    std::shared_ptr<detail::TlsServer> tls;
    asio::io_context io{1};
    tcpKeepAliveListener listener{io};
    // Shares `io` with the acceptor, so accept completions and retries run on the listener's one
    // thread and need no lock for the fields here.
    asio::steady_timer retry{io};
    // Zero while accepting works; otherwise the last pause, from which retryAccept derives the
    // next.
    std::chrono::milliseconds retryDelay{0};
    std::thread thread;
};

// route_ lets the connection code call routeRequest as an ordinary Handler. It captures `this`,
// which stays valid because a Server can be neither copied nor moved.
Server::Server(std::vector<Host> hosts, std::vector<Certificate> certificates,
               std::vector<std::shared_ptr<DomainChallenge>> domainChallenges, Timeouts timeouts)
    : Hosts(std::move(hosts)),
      Certificates(std::move(certificates)),
      DomainChallenges(std::move(domainChallenges)),
      timeouts_(timeouts),
      route_([this](Response& response, const Request& request) { routeRequest(response, request); }) {}

Server::~Server() { stop(); }

// HTTP is started first. If HTTPS then fails, the HTTP listener is already accepting and goes on
// until stop() or the destructor.
base::Status Server::Start(std::string_view ip, int httpPort, int httpsPort) {
    // Each connection thread allocates and frees its responses: keep that memory for the next one.
    base::keepFreedMemoryForReuse();
    if (auto status = serve(ip, httpPort, {}, httpPort_); !status) {
        return base::fail("Start couldn't serve HTTP ({})", status.error());
    }
    // Without certificates httpsPort is ignored and httpsPort_ stays 0.
    if (!Certificates.empty()) {
        if (auto status = serve(ip, httpsPort, Certificates, httpsPort_); !status) {
            return base::fail("Start couldn't serve HTTPS ({})", status.error());
        }
    }
    return base::ok();
}

// Sets up one listener, with TLS when certificates are given. TLS comes before the socket, so a
// bad certificate fails without the port ever having been open. `boundPort` is the member that
// receives the real port.
base::Status Server::serve(std::string_view ip, int port, const std::vector<Certificate>& certificates,
                           int& boundPort) {
    const std::string address = fmt::format("{}:{}", ip, port);
    auto listener = std::make_unique<Listener>();
    if (!certificates.empty()) {
        auto tls = detail::newTlsServer(certificates);
        if (!tls) return base::fail("serve couldn't set up TLS ({})", tls.error());
        listener->tls = std::move(*tls);
    }
    if (auto status = listener->listener.Listen(ip, port); !status) {
        return base::fail("serveHTTPS couldn't listen on {} {} ({})", "tcp", address, status.error());
    }
    boundPort = listener->listener.Addr().port();
    // Done before the thread starts: io.run() returns as soon as it has no work, so an accept or a
    // retry timer must be pending first.
    acceptNext(*listener);
    // The thread refers to the Listener object itself, which stays in place on the heap when its
    // unique_ptr is moved into listeners_ below.
    listener->thread = std::thread([this, &listener = *listener] {
        for (;;) {
            try {
                // Returns normally when stop() stops the io_context or when no work is left after
                // a permanent accept failure; both end the thread. After an exception run() may be
                // called again without a restart, and the retry timer gives it work.
                listener.io.run();
                return;
            } catch (const std::exception& failure) {
                // Thrown out of an accept's completion (no accept is pending then).
                retryAccept(listener, base::Error(fmt::format("serve couldn't take a connection ({})", failure.what())));
            }
        }
    });
    listeners_.push_back(std::move(listener));
    return base::ok();
}

// Keeps at most one accept pending per listener. The first call comes from serve(), later ones
// from the listener's thread, either after a connection was handed over or when the retry timer
// fires.
void Server::acceptNext(Listener& listener) {
    try {
        // Allocated before accepting, so that a lack of memory shows while no client has been
        // taken yet.
        listener.next = std::make_shared<detail::ConnectionSlot>();
    } catch (const std::exception& failure) {
        retryAccept(listener, base::Error(fmt::format("serve couldn't prepare a connection ({})", failure.what())));
        return;
    }
    // Arming the accept is the last thing done: while one is pending, nothing here throws.
    listener.listener.Accept(listener.connections, [this, &listener](base::Result<tcp::socket> accepted, bool goOn) {
        if (!accepted) {
            if (goOn) {
                retryAccept(listener, accepted.error());
                return;
            }
            // Nothing is armed again here, so the listener's thread runs out of work and ends.
            // Connections already running are not affected.
            log::Write("serve couldn't serve ({})", accepted.error());
            listener.listener.Close();
            return;
        }
        std::shared_ptr<detail::ConnectionSlot> slot = std::move(listener.next);
        slot->socket.emplace(std::move(*accepted));
        try {
            // Held until the new thread's handle is stored. Even a connection that ends at once
            // must take this lock before it looks up its handle by id.
            std::lock_guard lock(connectionsMutex_);
            const std::uint64_t id = nextThreadId_++;
            // The handle's place is made first: a thread already started must never meet a throw here.
            const auto place = runningThreads_.emplace(id, std::thread()).first;
            try {
                connections_.insert(slot.get());
                place->second = std::thread(&Server::serveConnection, this, std::ref(listener), id, slot, listener.tls);
            } catch (...) {
                // Without this rollback the entry with no thread behind it would stay in
                // runningThreads_, and stop() would wait for it forever.
                connections_.erase(slot.get());
                runningThreads_.erase(place);
                throw;
            }
        } catch (const std::exception& failure) {
            // Returning drops `slot` and with it the accepted socket, so this client is
            // disconnected; the next one is taken after the pause.
            retryAccept(listener, base::Error(fmt::format("serve couldn't start a connection thread ({})", failure.what())));
            return;
        }
        // A connection was handed over, so the next failure starts again from the shortest pause.
        listener.retryDelay = 0ms;
        acceptNext(listener);
    });
}

// The body of a connection's thread.
void Server::serveConnection(Listener& listener, std::uint64_t id, std::shared_ptr<detail::ConnectionSlot> slot,
                             std::shared_ptr<detail::TlsServer> tls) {
    {
        // Points at route_ in the server, which is still there because stop() waits for this
        // thread.
        const detail::ConnectionSettings settings{timeouts_, &route_};
        try {
            if (tls) {
                detail::serveTlsConnection(*tls, *slot, detail::AcceptedSocket{std::move(*slot->socket)}, settings);
            } else {
                servePlainConnection(*slot, std::move(*slot->socket), settings);
            }
        } catch (const std::exception& failure) {
            // An exception leaving a thread's function would end the whole process.
            log::Write("serve couldn't serve a connection ({})", failure.what());
        }
        // connections_ holds raw pointers that stop() follows under this lock, so the entry goes
        // before the slot is released.
        std::lock_guard lock(connectionsMutex_);
        connections_.erase(slot.get());
    }
    // Released before the handle leaves runningThreads_: once that map is empty, stop() destroys
    // the listeners, and the slot's socket belongs to an io_context in one of them.
    slot.reset();
    tls.reset();
    // Notified under the lock: stop() can't see the last handle leave runningThreads_ until the unlock, the
    // last touch of the server by this thread. Moving the handle's node allocates nothing.
    std::lock_guard lock(connectionsMutex_);
    // A thread can't join itself, so the handle is left for another thread to join.
    finishedThreads_.insert(runningThreads_.extract(id));
    try {
        // The listener outlives runningThreads_'s emptying; once it is stopped, stop() joins instead.
        asio::post(listener.io, [this] { joinFinishedThreads(); });
    } catch (const std::bad_alloc&) {
        // Joined by the next finishing thread's post, or by stop().
    }
    connectionsDone_.notify_all();
}

// Takes the handles under the lock but joins without it, so that threads still winding down hold
// up no other connection. Two callers at once get separate maps, so no handle is joined twice.
void Server::joinFinishedThreads() {
    std::map<std::uint64_t, std::thread> finished;
    {
        std::lock_guard lock(connectionsMutex_);
        finished.swap(finishedThreads_);
    }
    for (auto& [id, thread] : finished) thread.join();
}

// A shortage (of descriptors, memory, threads) or one failed connection: accepting goes on shortly.
void Server::retryAccept(Listener& listener, const base::Error& failure) {
    // Doubles from 5 ms up to one second: 5, 10, 20 and so on to 640, then 1000, since 1280 is
    // over the limit.
    listener.retryDelay = std::min<std::chrono::milliseconds>(listener.retryDelay == 0ms ? 5ms : listener.retryDelay * 2, 1s);
    log::Write("serve couldn't accept a connection, retrying in {} ms ({})", listener.retryDelay.count(), failure);
    listener.retry.expires_after(listener.retryDelay);
    listener.retry.async_wait([this, &listener](beast::error_code error) {
        if (!error) acceptNext(listener);
    });
}

// The order matters: listener threads end first so that no connection is added, then connections
// are told to stop and waited for, and the listeners they use go last. A second call, as from the
// destructor, finds nothing left to do.
void Server::stop() {
    for (auto& listener : listeners_) {
        listener->io.stop();
        if (listener->thread.joinable()) listener->thread.join();
        // Closed only after the join, so the acceptor is not used by two threads at once.
        listener->listener.Close();
    }
    std::unique_lock lock(connectionsMutex_);
    // Each connection sees this at its next wait, within detail::stopCheckInterval.
    for (detail::ConnectionSlot* slot : connections_) slot->stopping = true;
    // The wait releases the lock, which connection threads need to take themselves off the two
    // collections.
    connectionsDone_.wait(lock, [this] { return runningThreads_.empty(); });
    // joinFinishedThreads locks the same mutex, which is not recursive.
    lock.unlock();
    joinFinishedThreads();
    listeners_.clear();
}

void Server::routeRequest(Response& response, const Request& request) const {
    try {
        const std::string_view host = request.host;
        std::string_view hostName = host;
        // Cuts the port off: "example.com:8080" gives "example.com". A host that starts with the
        // colon is left as it is.
        if (const size_t colon = host.find(':'); colon != std::string_view::npos && colon > 0) {
            hostName = host.substr(0, colon);
        }
        if (hostName.size() >= 4 && hostName.starts_with("www.")) {
            wwwHost{}.ServeHTTP(response, request);
            return;
        }
        if (request.target.size() >= challengePrefix.size() && request.target.starts_with(challengePrefix)) {
            if (DomainChallenge* challenge = findDomainChallenge(hostName)) {
                challenge->ServeHTTP(response, request);
                return;
            }
        } else if (const Handler* handler = findHost(hostName)) {
            (*handler)(response, request);
            return;
        }
        // Reached for a host without a handler and for a challenge target that no challenge
        // answers for.
        response.writeHeader(404);
    } catch (const std::exception& failure) {
        // The stack is already unwound here, so the trace shows the way to this function, not the
        // place of the throw.
        log::Write("webhost request failed ({})\n{}", failure.what(), currentStackTrace());
    } catch (...) {
        log::Write("webhost request failed ({})\n{}", "unknown exception", currentStackTrace());
    }
}

// With duplicate names the first wins. The pointer leads into Hosts and is valid as long as the
// server.
const Handler* Server::findHost(std::string_view name) const {
    for (const Host& host : Hosts) {
        if (host.Name == name) return &host.RequestHandler;
    }
    return nullptr;
}

// Null entries are skipped. The server keeps ownership of what is returned.
DomainChallenge* Server::findDomainChallenge(std::string_view hostName) const {
    for (const auto& challenge : DomainChallenges) {
        if (challenge && challenge->servesHost(hostName)) return challenge.get();
    }
    return nullptr;
}

base::Status Serve(std::map<std::string, Handler> hostHandlers, std::vector<Certificate> certificates,
                   std::vector<std::shared_ptr<DomainChallenge>> domainChallenges, std::string_view ip, int httpPort,
                   int httpsPort) {
    std::vector<Host> hosts;
    for (auto& [name, handler] : hostHandlers) hosts.push_back(Host{name, std::move(handler)});
    auto server = std::make_unique<Server>(std::move(hosts), std::move(certificates), std::move(domainChallenges));
    // On failure the local unique_ptr destroys the server, which stops a listener that had already
    // started.
    if (auto status = server->Start(ip, httpPort, httpsPort); !status) {
        return base::fail("Serve couldn't start the server ({})", status.error());
    }
    // Serving goes on until the process ends, past the destruction of statics: never destroyed.
    struct Running {
        std::mutex mutex;
        std::vector<std::unique_ptr<Server>> servers;
    };
    // Initialised once even when several threads call Serve together; the mutex then guards the
    // list.
    static Running* const running = new Running;
    std::lock_guard lock(running->mutex);
    running->servers.push_back(std::move(server));
    return base::ok();
}

}  // namespace webhost
