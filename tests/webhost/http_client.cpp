/*
 * Sends raw bytes to a local server and parses what comes back, over plain TCP or TLS. Each
 * transfer starts an asynchronous operation and runs the client's own event loop until it ends or
 * the time limit passes, so callers see blocking calls. Bytes that arrive beyond the current
 * response stay in one input buffer, and the next receive begins with them, which is what makes
 * pipelined responses readable. Responses must therefore be received in the order of their
 * requests, and the caller must say when one answers a HEAD.
 */
#include "http_client.hpp"

// The Windows build has no OpenSSL: the client speaks plain TCP only there.
#ifndef _WIN32
#define WEBHOST_TEST_TLS 1
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ssl.hpp>
#endif

#include <boost/asio.hpp>
#include <chrono>
#include <stdexcept>

#include "base/text.hpp"

namespace webhosttest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Limits one operation, not a whole call: receive() may use it once for the header and once more
// for the body.
constexpr auto patience = std::chrono::seconds(20);

}  // namespace

std::string Reply::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (base::equalsNoCase(key, name)) return value;
    }
    return "";
}

bool Reply::hasHeader(std::string_view name) const {
    for (const auto& entry : headers) {
        if (base::equalsNoCase(entry.first, name)) return true;
    }
    return false;
}

// The TLS stream refers to the socket and uses the context, so it is declared after both and
// destroyed before them.
struct Client::Impl {
    asio::io_context io;
    tcp::socket socket{io};
#ifdef WEBHOST_TEST_TLS
    std::unique_ptr<asio::ssl::context> context;
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;
#endif
    asio::streambuf input;

    // Runs one operation to its end or for `patience`; false when it didn't end in time.
    template <class Initiate>
    bool run(Initiate initiate, error_code& error, size_t& transferred) {
        bool done = false;
        // Refers to the caller's variables, so run() must not return while the operation is
        // pending.
        auto handler = [&](error_code e, size_t n) {
            error = e;
            transferred = n;
            done = true;
        };
#ifdef WEBHOST_TEST_TLS
        if (tls) {
            initiate(*tls, handler);
        } else {
            initiate(socket, handler);
        }
#else
        initiate(socket, handler);
#endif
        // A loop that has run out of work counts as stopped, and run_for would return at once
        // without this.
        io.restart();
        io.run_for(patience);
        if (!done) {
            // Closing the socket cancels the operation, and the second run lets its handler finish
            // while the variables it refers to still exist. The connection can't be used
            // afterwards.
            error_code ignored;
            socket.close(ignored);
            io.restart();
            io.run();
        }
        return done;
    }
};

Client::Client(int port) : impl_(std::make_unique<Impl>()) {
    impl_->socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
}

#ifdef WEBHOST_TEST_TLS
// Delegates to the plain constructor, so the TCP connection stands before the handshake begins.
Client::Client(int port, const TlsOptions& options) : Client(port) {
    impl_->context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    // Test certificates have no known issuer, so nothing is verified here; tests look at the name
    // through peerCommonName().
    impl_->context->set_verify_mode(asio::ssl::verify_none);
    impl_->tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(impl_->socket, *impl_->context);
    SSL* connection = impl_->tls->native_handle();
    // The server name and the protocol list travel in the first handshake message, so both are set
    // before the handshake starts.
    if (!options.serverName.empty()) SSL_set_tlsext_host_name(connection, options.serverName.c_str());
    if (!options.alpn.empty()) {
        std::string wire;
        for (const std::string& protocol : options.alpn) {
            // ALPN wants each name behind a length byte: "h2" and "http/1.1" become 2, "h2", 8,
            // "http/1.1", 12 bytes in all. A name can therefore have at most 255 bytes.
            wire += static_cast<char>(protocol.size());
            wire += protocol;
        }
        SSL_set_alpn_protos(connection, reinterpret_cast<const unsigned char*>(wire.data()),
                            static_cast<unsigned>(wire.size()));
    }
    bool done = false;
    error_code error;
    impl_->tls->async_handshake(asio::ssl::stream_base::client, [&](error_code e) {
        error = e;
        done = true;
    });
    impl_->io.run_for(patience);
    if (!done || error) throw std::runtime_error("TLS handshake failed: " + error.message());
}
#endif

Client::~Client() = default;

void Client::send(std::string_view bytes) {
    error_code error;
    size_t transferred = 0;
    // async_write goes on until all bytes are written or an error occurs. The bytes aren't copied,
    // which works because run() returns only after the operation has ended.
    const bool done = impl_->run(
        [&](auto& stream, auto handler) { asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()), handler); },
        error, transferred);
    if (!done || error) throw std::runtime_error("send failed: " + error.message());
}

std::optional<Reply> Client::receive(bool head) {
    error_code error;
    size_t transferred = 0;
    // Reading until a delimiter may take in more than the header. transferred counts only up to
    // and including the blank line; the rest stays in the buffer.
    if (!impl_->run([&](auto& stream, auto handler) { asio::async_read_until(stream, impl_->input, "\r\n\r\n", handler); },
                    error, transferred) ||
        error) {
        return std::nullopt;
    }
    const std::string all(asio::buffers_begin(impl_->input.data()), asio::buffers_end(impl_->input.data()));
    const std::string head_text = all.substr(0, transferred);
    impl_->input.consume(transferred);

    Reply reply;
    size_t lineEnd = head_text.find("\r\n");
    const std::string statusLine = head_text.substr(0, lineEnd);
    // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 on are the
    // status.
    reply.status = std::stoi(statusLine.substr(statusLine.find(' ') + 1, 3));
    for (size_t start = lineEnd + 2; start < head_text.size();) {
        lineEnd = head_text.find("\r\n", start);
        // A line end right at the start of a line is the blank line that closes the header.
        if (lineEnd == start) break;
        const std::string line = head_text.substr(start, lineEnd - start);
        const size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.headers.emplace_back(line.substr(0, colon), value);
        start = lineEnd + 2;
    }
    // The answer to a HEAD may announce a length without sending a body; waiting for it would take
    // bytes of the next response or run out of time.
    if (head || !reply.hasHeader("Content-Length")) return reply;

    const size_t length = std::stoull(reply.header("Content-Length"));
    if (impl_->input.size() < length) {
        if (!impl_->run(
                [&](auto& stream, auto handler) {
                    // Asks only for what is missing: with a length of 10 and 4 bytes buffered it
                    // reads 6.
                    asio::async_read(stream, impl_->input, asio::transfer_exactly(length - impl_->input.size()), handler);
                },
                error, transferred) ||
            error) {
            return std::nullopt;
        }
    }
    reply.body.assign(asio::buffers_begin(impl_->input.data()), asio::buffers_begin(impl_->input.data()) + length);
    // Removes just this body, so a pipelined response behind it stays for the next call.
    impl_->input.consume(length);
    return reply;
}

bool Client::closedByServer() {
    // Buffered bytes mean that the server has sent more than the test has read, so there is no
    // need to wait.
    if (impl_->input.size() > 0) return false;
    error_code error;
    size_t transferred = 0;
    char byte = 0;
    const bool done = impl_->run(
        [&](auto& stream, auto handler) { stream.async_read_some(asio::buffer(&byte, 1), handler); }, error,
        transferred);
    return done && error && transferred == 0;
}

#ifdef WEBHOST_TEST_TLS
std::string Client::peerCommonName() const {
    if (!impl_->tls) return "";
    // This call adds a reference to the certificate, which X509_free gives back below.
    X509* certificate = SSL_get1_peer_certificate(impl_->tls->native_handle());
    if (certificate == nullptr) return "";
    char name[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
    X509_free(certificate);
    return name;
}

std::string Client::negotiatedProtocol() const {
    if (!impl_->tls) return "";
    const unsigned char* protocol = nullptr;
    unsigned size = 0;
    SSL_get0_alpn_selected(impl_->tls->native_handle(), &protocol, &size);
    // The name lies in the connection's memory without a terminating zero, so it is copied by its
    // size. Null means that no protocol was agreed on.
    return protocol == nullptr ? "" : std::string(reinterpret_cast<const char*>(protocol), size);
}
#endif

std::string request(std::string_view method, std::string_view target, std::optional<std::string_view> host,
                    std::string_view extraHeaders, std::string_view body) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    if (host) text += "Host: " + std::string(*host) + "\r\n";
    text += extraHeaders;
    // Without a body no length is added, so a test can announce one of its own in extraHeaders and
    // send fewer bytes, or send them later.
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n";
    text += body;
    return text;
}

Reply roundTrip(int port, std::string_view bytes) {
    Client client(port);
    client.send(bytes);
    auto reply = client.receive();
    // The connection closes on return, so this suits tests that need nothing more from it. It asks
    // for a body if one is announced and so doesn't fit HEAD.
    if (!reply) throw std::runtime_error("no response");
    return *reply;
}

}  // namespace webhosttest
