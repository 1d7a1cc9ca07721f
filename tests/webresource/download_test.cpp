/*
 * Drives webresource::download against a local fake server and checks the returned body, the
 * requests the server recorded, or the error text. The error prefix tells which stage failed:
 * creating the request, performing it, or copying the content, so the failure tests compare
 * prefixes instead of only testing for failure. Most tests set up routes first, then download,
 * then inspect the server. The download limits are shared state outside the tests, so a test that
 * changes them holds a LimitsGuard until it ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/fake_http_server.hpp"
#include "webresource/http.hpp"
#include "webresource/remotestore.hpp"

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeResponse;

// Restores the download limits after a test that lowers them.
class LimitsGuard {
public:
    // The old limits are saved in the initialiser, before the body replaces them; the other order
    // would save the lowered values.
    explicit LimitsGuard(const webresource::HttpLimits& limits) : saved_(webresource::httpLimits()) {
        webresource::setHttpLimitsForTesting(limits);
    }
    // Runs on every exit from the test, including the early return of a failed ASSERT, so later
    // tests don't inherit the lowered limits.
    ~LimitsGuard() { webresource::setHttpLimitsForTesting(saved_); }

private:
    webresource::HttpLimits saved_;
};

// A success becomes "<no error>", which matches none of the expected texts, so a download that
// unexpectedly succeeds fails the assertion and error() isn't called on a result without one.
std::string errorOf(const base::Result<std::string>& result) { return result ? "<no error>" : result.error().message(); }

TEST(Download, SendsOneUserAgentAndFollowsRedirects) {
    FakeHttpServer server;
    server.serve("/picture", "picture bytes");
    // One redirect target is a full URL and the next only a path, so both forms must be resolved.
    server.redirect("/moved", server.url("/again"), 301);
    server.redirect("/again", "/picture", 307);

    auto body = webresource::download(server.url("/moved?x=1"));
    ASSERT_TRUE(body) << body.error().message();
    EXPECT_EQ(*body, "picture bytes");

    const auto requests = server.requests();
    // Two redirects and the final page make three requests. ASSERT stops here on a mismatch,
    // because the next line indexes the list.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/moved?x=1");
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("User-Agent"),
                  "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                  "Chrome/43.0.2357.134 Safari/537.36");
        // A lookup by name yields one value even if the header was sent twice, so the occurrences
        // are counted separately.
        int userAgents = 0;
        for (const auto& [name, value] : request.headers) userAgents += name == "User-Agent";
        EXPECT_EQ(userAgents, 1);
    }
}

TEST(Download, FollowsTenRedirectsButNotEleven) {
    FakeHttpServer server;
    server.serve("/picture", "end");
    // Each chain has its own prefix. With length 10, /chain10-1 leads through /chain10-10 to
    // /picture: ten redirects and eleven requests. The other chain needs one redirect more.
    for (const int length : {10, 11}) {
        const std::string prefix = "/chain" + std::to_string(length) + "-";
        for (int i = 1; i <= length; ++i) {
            server.redirect(prefix + std::to_string(i), i == length ? "/picture" : prefix + std::to_string(i + 1));
        }
    }
    EXPECT_EQ(webresource::download(server.url("/chain10-1")).value_or("<failed>"), "end");
    EXPECT_TRUE(errorOf(webresource::download(server.url("/chain11-1"))).starts_with("downlod couldn't perform request ("));
}

TEST(Download, OffersGzipAndUndoesIt) {
    FakeHttpServer server;
    FakeResponse response;
    // The distinct ending shows that the unpacked body is complete, not just its repetitive start.
    response.body = std::string(10000, 'z') + "end";
    response.gzip = true;
    server.serve("/zipped", response);

    EXPECT_EQ(webresource::download(server.url("/zipped")).value_or("<failed>"), response.body);
    EXPECT_NE(server.requests().at(0).header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST(Download, ReturnsTheBodyWhateverTheStatus) {
    FakeHttpServer server;
    // No route is registered for this path, and the error page still comes back as a successful
    // result.
    auto body = webresource::download(server.url("/missing"));
    ASSERT_TRUE(body) << body.error().message();
    EXPECT_NE(body->find("404 Not Found"), std::string::npos);
}

TEST(Download, RefusesMalformedURLsBeforeSending) {
    // The explicit length 20 keeps the zero byte and the "b" after it; built from the bare
    // literal, the string would end after 18 characters and be well formed.
    const std::vector<std::string> urls = {"http://exa mple.com/", "http://127.0.0.1/\x01", "no scheme at all",
                                           std::string("http://127.0.0.1/a\0b", 20)};
    for (const std::string& url : urls) {
        const std::string error = errorOf(webresource::download(url));
        EXPECT_TRUE(error.starts_with("download couldn't create request (")) << url << ": " << error;
    }
}

TEST(Download, FailsToPerformForOtherSchemesAndUnreachableServers) {
    std::string closed;
    {
        FakeHttpServer server;
        closed = server.url("/picture");
    }
    for (const std::string& url : {std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1/x"), closed}) {
        const std::string error = errorOf(webresource::download(url));
        EXPECT_TRUE(error.starts_with("downlod couldn't perform request (")) << url << ": " << error;
    }
}

TEST(Download, RejectsAnUntrustedCertificate) {
    if (!FakeHttpServer::supportsTLS()) GTEST_SKIP() << "no TLS test server in this build";
    FakeHttpServer server(FakeHttpServer::Mode::SelfSignedTLS);
    server.serve("/picture", "secret");
    const std::string error = errorOf(webresource::download(server.url("/picture")));
    EXPECT_TRUE(error.starts_with("downlod couldn't perform request (")) << error;
    // The message must mention the certificate, and zero hits show that the failure came before
    // the server handled the request.
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    EXPECT_EQ(server.hits("/picture"), 0);
}

TEST(Download, CutsOffStalledServers) {
    webresource::HttpLimits limits;
    limits.lowSpeedTime = std::chrono::seconds(1);
    limits.lowSpeedBytesPerSecond = 1000;  // far above what the stalled responses deliver
    // Well above lowSpeedTime, so the low-speed rule has room to act first.
    limits.totalTimeout = std::chrono::seconds(20);
    LimitsGuard guard(limits);

    FakeHttpServer server;
    FakeResponse silent;
    silent.stall = FakeResponse::Stall::BeforeHeaders;
    server.serve("/silent", silent);
    FakeResponse halfway;
    halfway.stall = FakeResponse::Stall::InBody;
    halfway.body = "partial";
    server.serve("/halfway", halfway);

    // The stage depends on where the server stalls: without headers performing the request fails,
    // while a stall in the body fails the copying.
    EXPECT_TRUE(errorOf(webresource::download(server.url("/silent"))).starts_with("downlod couldn't perform request ("));
    EXPECT_TRUE(errorOf(webresource::download(server.url("/halfway"))).starts_with("download couldn't copy content ("));
}

TEST(Download, ReusesOpenConnectionsToTheSameServer) {
    FakeHttpServer server;
    server.keepConnectionsOpen(true);
    // The bodies have 1000 to 1004 bytes, so a response mixed up with another on the shared
    // connection shows in its size.
    for (int i = 0; i < 5; ++i) server.serve("/" + std::to_string(i), std::string(1000 + i, 'x'));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(webresource::download(server.url("/" + std::to_string(i))).value_or("").size(), std::size_t(1000 + i));
    }
    EXPECT_EQ(server.connections(), 1);
}

TEST(Download, FailsForBodiesOverTheLimit) {
    webresource::HttpLimits limits;
    limits.maximumBodySize = 1000;
    LimitsGuard guard(limits);

    FakeHttpServer server;
    // The limit is inclusive: 1000 bytes pass and 1001 fail.
    server.serve("/fits", std::string(1000, 'a'));
    server.serve("/over", std::string(1001, 'a'));
    FakeResponse bomb;
    bomb.body = std::string(100000, '\0');
    bomb.gzip = true;  // small on the wire, over the limit once unpacked
    server.serve("/bomb", bomb);

    EXPECT_EQ(webresource::download(server.url("/fits")).value_or("").size(), 1000u);
    EXPECT_EQ(errorOf(webresource::download(server.url("/over"))),
              "download couldn't copy content (response body exceeds 1000 bytes)");
    EXPECT_EQ(errorOf(webresource::download(server.url("/bomb"))),
              "download couldn't copy content (response body exceeds 1000 bytes)");
}

}  // namespace
