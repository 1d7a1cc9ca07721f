/*
 * Runs a small HTTP server on one background thread and answers each request from a table of
 * canned responses that the test thread fills. An accept loop makes a session for each connection.
 * The session reads a request, records it and looks up its response under one lock, then writes
 * the response whole, writes it in pieces or stalls. State that both threads touch sits in one
 * struct behind a mutex. Sessions live through the shared pointers in their pending callbacks, so
 * the destructor stops and joins the thread before it drops the parked ones.
 */
#include "support/fake_http_server.hpp"

// The Windows build has no OpenSSL: it serves plain HTTP only.
#ifndef _WIN32
#define FAKE_HTTP_SERVER_TLS 1
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#endif
#include <zlib.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#ifdef FAKE_HTTP_SERVER_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#endif
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/text.hpp"

namespace testsupport {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// "/a?b=1" gives "/a". Without a '?', find returns npos and substr keeps the whole target.
std::string pathOf(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

std::string gzipText(std::string_view data) {
    z_stream stream{};
    // Window bits 15 plus 16 make zlib write a gzip header and trailer instead of its own zlib
    // wrapper.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound covers the worst case, so the single Z_FINISH call below can end the stream.
    // Any result other than Z_STREAM_END is therefore an error.
    std::string out(deflateBound(&stream, data.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

#ifdef FAKE_HTTP_SERVER_TLS
std::string bioText(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text must be copied out before the
    // caller frees the BIO.
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

// A fresh self-signed certificate for 127.0.0.1: trusted by nobody.
void useSelfSignedCertificate(asio::ssl::context& context) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (key == nullptr || certificate == nullptr) throw std::runtime_error("couldn't make a certificate");
    // X.509 versions count from zero: 2 means version 3, the one that allows extensions such as
    // the alternative name below.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer is the certificate's own subject, and its own key signs it below, which makes it
    // self-signed.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX extensionContext;
    X509V3_set_ctx_nodb(&extensionContext);
    X509V3_set_ctx(&extensionContext, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* altName =
        X509V3_EXT_conf_nid(nullptr, &extensionContext, NID_subject_alt_name, const_cast<char*>("IP:127.0.0.1"));
    if (altName != nullptr) {
        X509_add_ext(certificate, altName, -1);
        X509_EXTENSION_free(altName);
    }
    // Signing comes last because the signature covers the names, dates, key and extension set
    // above.
    X509_sign(certificate, key, EVP_sha256());

    BIO* certificateBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certificateBio, certificate);
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    const std::string certificatePem = bioText(certificateBio);
    const std::string keyPem = bioText(keyBio);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    X509_free(certificate);
    EVP_PKEY_free(key);

    context.use_certificate_chain(asio::buffer(certificatePem));
    context.use_private_key(asio::buffer(keyPem), asio::ssl::context::pem);
}
#endif

// What the test thread and the server thread share. Sessions hold a plain reference to it, so it
// must outlive them.
struct Shared {
    mutable std::mutex mutex;
    std::map<std::string, FakeResponse> responses;
    std::vector<RecordedRequest> requests;
    std::vector<std::shared_ptr<void>> held;  // stalled sessions; touched on the server thread only
    int connections = 0;
    bool keepOpen = false;
    int answering = 0;  // requests read and not yet answered whole
    int mostAtOnce = 0;
    std::vector<std::function<void()>> heldBodies;  // the rest of each held body, to be written on release
    bool released = false;

    // Undoes the count that respond() adds. The two stalls never get here, so a stalled request
    // counts as being answered for good.
    void answered() {
        std::lock_guard lock(mutex);
        --answering;
    }

    bool keepOpenNow() const {
        std::lock_guard lock(mutex);
        return keepOpen;
    }

    // Records the request, counts it and picks its response under one lock. It returns a copy, so
    // a later serve() for the same path doesn't change an answer under way. If a second request
    // comes while the first is delayed, answering goes 1, 2 and mostAtOnce stays at 2 after both
    // end.
    FakeResponse respond(const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        mostAtOnce = std::max(mostAtOnce, ++answering);
        const auto found = responses.find(pathOf(request.target));
        if (found != responses.end()) return found->second;
        FakeResponse missing;
        missing.status = 404;
        missing.contentType = "text/html; charset=utf-8";
        missing.body = "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>"
                       "<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body></html>\n";
        return missing;
    }
};

// One connection, plain or TLS. Each asynchronous step captures a shared pointer to the session.
// Once no callback is pending and nothing has parked it, the session is destroyed and its socket
// closes.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(Stream stream, Shared& shared) : stream_(std::move(stream)), shared_(shared) {}

    void start() {
        auto self = this->shared_from_this();
        // A plain stream has no async_handshake, so the choice must be made at compile time.
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            read();
        } else {
#ifdef FAKE_HTTP_SERVER_TLS
            stream_.async_handshake(asio::ssl::stream_base::server, [self](beast::error_code error) {
                if (!error) self->read();
            });
#endif
        }
    }

private:
    void read() {
        auto self = this->shared_from_this();
        http::async_read(stream_, buffer_, request_,
                         [self](beast::error_code error, size_t) {
                             if (!error) self->answer();
                         });
    }

    void answer() {
        auto self = this->shared_from_this();
        RecordedRequest record;
        record.target = std::string(request_.target());
        for (const auto& field : request_) {
            record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        gzipOffered_ = record.header("Accept-Encoding").find("gzip") != std::string::npos;
        // The connection stays open only if both the client and the test want it. The setting is
        // read anew for each request.
        keepOpen_ = request_.keep_alive() && shared_.keepOpenNow();
        const FakeResponse response = shared_.respond(record);
        // The record holds its own strings by now. The next read on this connection needs an empty
        // message.
        request_ = {};
        if (response.delay.count() > 0) {
            timer_.expires_after(response.delay);
            // A timer leaves the only server thread free for other sessions, where a sleep would
            // hold them all up. The response is copied into the callback because the local one is
            // gone by then.
            timer_.async_wait([self, response](beast::error_code error) {
                if (!error) self->write(response);
            });
            return;
        }
        write(response);
    }

    void write(const FakeResponse& response) {
        auto self = this->shared_from_this();

        if (response.stall == FakeResponse::Stall::BeforeHeaders) {
            // No callback is pending here, so without this reference the session would end and
            // close the socket, and the client would see a disconnect instead of silence.
            shared_.held.push_back(self);
            return;
        }
        if (response.stall == FakeResponse::Stall::InBody) {
            shared_.held.push_back(self);
            // Announces more than is sent, so the client goes on waiting: a 10-byte body claims 21
            // bytes, an empty one claims 1. The text is a member because the write outlasts this
            // call.
            raw_ = "HTTP/1.1 200 OK\r\nContent-Type: " + response.contentType +
                   "\r\nContent-Length: " + std::to_string(response.body.size() * 2 + 1) + "\r\n\r\n" + response.body;
            asio::async_write(stream_, asio::buffer(raw_), [self](beast::error_code, size_t) {});
            return;
        }

        if (response.trickle.count() > 0) {
            // The header is written by hand so that the body can follow piece by piece. The
            // response's extra headers, gzip and keep-alive play no part here.
            raw_ = "HTTP/1.1 " + std::to_string(response.status) + " OK\r\nContent-Type: " + response.contentType +
                   "\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
            body_ = response.body;
            holdBody_ = response.holdBody;
            asio::async_write(stream_, asio::buffer(raw_), [self, interval = response.trickle](beast::error_code error, size_t) {
                if (!error) self->trickle(0, interval);
            });
            return;
        }

        response_.version(11);
        response_.result(static_cast<unsigned>(response.status));
        response_.set(http::field::content_type, response.contentType);
        for (const auto& [name, value] : response.headers) response_.set(name, value);
        if (response.gzip && gzipOffered_) {
            response_.set(http::field::content_encoding, "gzip");
            response_.body() = gzipText(response.body);
        } else {
            response_.body() = response.body;
        }
        response_.keep_alive(keepOpen_);
        // Sets Content-Length from the body, so it must come after the body has its final, perhaps
        // compressed, form.
        response_.prepare_payload();
        http::async_write(stream_, response_, [self](beast::error_code error, size_t) {
            self->shared_.answered();
            if (!error && self->keepOpen_) {
                // Otherwise headers set for this answer would turn up in the next one.
                self->response_ = {};
                self->read();
                return;
            }
            beast::error_code ignored;
            beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        });
    }

    // Piece `piece` of ten of the body, then the next one after `interval`.
    void trickle(std::size_t piece, std::chrono::milliseconds interval) {
        auto self = this->shared_from_this();
        // The flag is cleared first so that the resumed call with piece 1 passes. Testing
        // `released` under the lock that releaseHeldBodies() takes means no body can be queued
        // after the queue was emptied and then wait forever.
        if (piece == 1 && holdBody_) {
            holdBody_ = false;
            std::lock_guard lock(shared_.mutex);
            if (!shared_.released) {
                shared_.heldBodies.push_back([self, interval] { self->trickle(1, interval); });
                return;
            }
        }
        if (piece == 10) {
            shared_.answered();
            beast::error_code ignored;
            beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
            return;
        }
        // Each piece starts where the last one ended, so no byte is lost or repeated. A 25-byte
        // body goes out as 0-2, 2-5 and so on up to 22-25. Bodies under ten bytes have some empty
        // pieces.
        const std::size_t begin = body_.size() * piece / 10, end = body_.size() * (piece + 1) / 10;
        timer_.expires_after(piece == 0 ? std::chrono::milliseconds(0) : interval);
        timer_.async_wait([self, piece, interval, begin, end](beast::error_code error) {
            if (error) return;
            asio::async_write(self->stream_, asio::buffer(self->body_.data() + begin, end - begin),
                              [self, piece, interval](beast::error_code error, size_t) {
                                  if (!error) self->trickle(piece + 1, interval);
                              });
        });
    }

    Stream stream_;
    Shared& shared_;
    std::string body_;
    // Built from stream_, which must therefore be declared earlier.
    asio::steady_timer timer_{stream_.get_executor()};
    bool gzipOffered_ = false;
    bool keepOpen_ = false;
    bool holdBody_ = false;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
    std::string raw_;
};

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (base::equalsNoCase(key, name)) return value;
    }
    return "";
}

// Members are destroyed in reverse order: io goes before shared and ssl, so sessions dropped with
// its leftover callbacks still find both alive.
struct FakeHttpServer::Impl {
    Mode mode;
    Shared shared;
#ifdef FAKE_HTTP_SERVER_TLS
    asio::ssl::context ssl{asio::ssl::context::tls_server};
#endif
    asio::io_context io;
    tcp::acceptor acceptor{io};
    unsigned short port = 0;
    std::thread thread;

    // Takes one connection, then queues itself for the next. An accept error ends the loop.
    void accept() {
        acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
            if (error) return;
            {
                std::lock_guard lock(shared.mutex);
                ++shared.connections;
            }
            if (mode == Mode::Plain) {
                std::make_shared<Session<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), shared)->start();
            } else {
#ifdef FAKE_HTTP_SERVER_TLS
                using TlsStream = beast::ssl_stream<beast::tcp_stream>;
                std::make_shared<Session<TlsStream>>(TlsStream(beast::tcp_stream(std::move(socket)), ssl), shared)
                    ->start();
#endif
            }
            accept();
        });
    }
};

FakeHttpServer::FakeHttpServer(Mode mode) : impl_(std::make_unique<Impl>()) {
    impl_->mode = mode;
#ifdef FAKE_HTTP_SERVER_TLS
    if (mode == Mode::SelfSignedTLS) useSelfSignedCertificate(impl_->ssl);
#else
    if (mode == Mode::SelfSignedTLS) throw std::runtime_error("this build's test server has no TLS");
#endif
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // Port 0 let the system choose a free port, so the real number is known only after bind.
    impl_->port = impl_->acceptor.local_endpoint().port();
    // The first accept must be queued before the thread starts, since run() returns at once when
    // it has no work.
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeHttpServer::~FakeHttpServer() {
    impl_->io.stop();
    impl_->thread.join();
    // These hold sessions whose sockets and timers belong to io, so they must go before io does.
    // With the thread joined, no lock is needed.
    impl_->shared.held.clear();
    impl_->shared.heldBodies.clear();
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
}

bool FakeHttpServer::supportsTLS() {
#ifdef FAKE_HTTP_SERVER_TLS
    return true;
#else
    return false;
#endif
}

std::string FakeHttpServer::baseURL() const {
    return std::string(impl_->mode == Mode::Plain ? "http" : "https") + "://127.0.0.1:" + std::to_string(impl_->port);
}

void FakeHttpServer::serve(const std::string& path, FakeResponse response) {
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.responses[path] = std::move(response);
}

void FakeHttpServer::serve(const std::string& path, std::string body) {
    FakeResponse response;
    response.body = std::move(body);
    serve(path, std::move(response));
}

void FakeHttpServer::redirect(const std::string& path, const std::string& location, int status) {
    FakeResponse response;
    response.status = status;
    response.contentType = "text/html";
    response.headers.emplace_back("Location", location);
    response.body = "<a href=\"" + location + "\">moved</a>";
    serve(path, std::move(response));
}

int FakeHttpServer::hits(std::string_view path) const {
    std::lock_guard lock(impl_->shared.mutex);
    int count = 0;
    for (const RecordedRequest& request : impl_->shared.requests) {
        if (pathOf(request.target) == path) ++count;
    }
    return count;
}

int FakeHttpServer::mostAtOnce() const {
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.mostAtOnce;
}

int FakeHttpServer::connections() const {
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.connections;
}

void FakeHttpServer::keepConnectionsOpen(bool open) {
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.keepOpen = open;
}

void FakeHttpServer::releaseHeldBodies() {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(impl_->shared.mutex);
        impl_->shared.released = true;
        held.swap(impl_->shared.heldBodies);
    }
    // Sessions belong to the server thread, so each continuation is posted there instead of being
    // called here.
    for (auto& resume : held) asio::post(impl_->io, std::move(resume));
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.requests;
}

}  // namespace testsupport
