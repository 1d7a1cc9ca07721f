#pragma once
// A raw HTTP/1.1 client for the web host tests: sends bytes as given (so requests can be malformed,
// partial or pipelined) and parses the responses. Plain TCP or TLS to 127.0.0.1.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webhosttest {

struct Reply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(std::string_view name) const;  // "" when absent; the name's case is ignored
    bool hasHeader(std::string_view name) const;
};

struct TlsOptions {
    std::string serverName;          // none when empty
    std::vector<std::string> alpn;   // protocols offered
};

class Client {
public:
    explicit Client(int port);
    Client(int port, const TlsOptions& tls);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(std::string_view bytes);
    // The next response (for a HEAD request, without a body); nullopt when the connection ends first or
    // nothing comes within 20 s.
    std::optional<Reply> receive(bool head = false);
    // Whether the server ends the connection, with nothing more sent, within 20 s.
    bool closedByServer();

    // TLS only: the common name of the server's certificate and the protocol chosen by ALPN.
    std::string peerCommonName() const;
    std::string negotiatedProtocol() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "METHOD target HTTP/1.1" with a Host field (none when host is nullopt), the extra header lines (each
// ending in CRLF), a Content-Length when there is a body, and the body.
std::string request(std::string_view method, std::string_view target, std::optional<std::string_view> host,
                    std::string_view extraHeaders = "", std::string_view body = "");

// One request on a fresh connection.
Reply roundTrip(int port, std::string_view bytes);

}  // namespace webhosttest
