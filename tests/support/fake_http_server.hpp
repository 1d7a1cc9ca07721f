#pragma once
// A web server on 127.0.0.1 (ephemeral port) for tests: canned responses per path, redirects, gzip bodies,
// stalled responses, and 404 pages for everything else. Optionally speaks TLS with a self-signed certificate.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct FakeResponse {
    enum class Stall {
        None,
        BeforeHeaders,  // reads the request and never answers
        InBody,         // sends the headers and part of the body, then nothing more
    };
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    bool gzip = false;  // gzip the body when the request offers gzip
    Stall stall = Stall::None;
    std::chrono::milliseconds delay{0};  // waited before the response is written
    // When set, the body goes out in ten pieces, this long apart (a slow host that never falls silent).
    std::chrono::milliseconds trickle{0};
    // With trickle: after the first piece the rest waits until releaseHeldBodies() (a host that is slow for as
    // long as a test needs).
    bool holdBody = false;
};

struct RecordedRequest {
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(std::string_view name) const;  // "" when absent; the name's case is ignored
};

class FakeHttpServer {
public:
    enum class Mode { Plain, SelfSignedTLS };

    explicit FakeHttpServer(Mode mode = Mode::Plain);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // Whether Mode::SelfSignedTLS works in this build (the Windows build has no OpenSSL).
    static bool supportsTLS();

    // "http://127.0.0.1:PORT" (https for TLS).
    std::string baseURL() const;
    std::string url(std::string_view path) const { return baseURL() + std::string(path); }

    // Responses are chosen by the request's path without its query.
    void serve(const std::string& path, FakeResponse response);
    void serve(const std::string& path, std::string body);
    void redirect(const std::string& path, const std::string& location, int status = 302);

    // How many requests asked for `path` (query ignored), and every request so far.
    int hits(std::string_view path) const;
    std::vector<RecordedRequest> requests() const;
    // Connections accepted so far.
    int connections() const;
    // The most requests that were being answered at the same time (a delay or a stall counts as answering).
    int mostAtOnce() const;
    // Whether a connection stays open for further requests after a whole response (default: closed).
    void keepConnectionsOpen(bool open);
    // Lets every body held by FakeResponse::holdBody go on (and those held later go on at once).
    void releaseHeldBodies();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
