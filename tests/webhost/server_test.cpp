/*
 * Tests the web server from outside, through real connections on the loopback address, and checks
 * routing, domain challenges, request parsing, failing handlers, connection reuse, time limits and
 * start-up errors. Most tests start a server on a free port with small handlers, send exact bytes
 * with the raw client and compare status, fields and body. Handlers run on the server's side, so
 * what they share with a test is atomic, locked or passed through a future. Objects that handlers
 * or the logger refer to are declared before the server and so outlive it.
 */
#include "webhost/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "file_answers.hpp"
#include "http_client.hpp"
#include "support/temporary.hpp"
#include "webhost/domainchallenge.hpp"
#include "webhost/log/log.hpp"

namespace {

using namespace std::chrono_literals;
using webhost::Handler;
using webhost::Host;
using webhost::Request;
using webhost::Response;
using webhost::Server;
using webhosttest::Client;
using webhosttest::roundTrip;
using webhosttest::request;

Handler answer(std::string text) {
    // The handler keeps its own copy of the text, so it may outlive the caller, as it does when
    // Serve runs on in the background.
    return [text](Response& response, const Request&) { response.write(text); };
}

// Answers with the request as the handler received it.
void echo(Response& response, const Request& request) {
    response.header().set("Content-Type", "text/plain");
    // The parts are method, raw target, decoded path, raw query, host, the x-test field and body,
    // so a GET of /x? gives "GET|/x?|/x||admin.test||". An empty part keeps its bar, which shows
    // where a value is missing.
    response.write(request.method + "|" + request.target + "|" + request.path + "|" + request.rawQuery + "|" +
                   request.host + "|" + request.headers.get("x-test") + "|" + request.body +
                   (request.bodyFailed ? "|failed" : ""));
}

std::unique_ptr<Server> startServer(std::vector<Host> hosts,
                                    std::vector<std::shared_ptr<webhost::DomainChallenge>> challenges = {},
                                    webhost::Timeouts timeouts = {}) {
    auto server = std::make_unique<Server>(std::move(hosts), std::vector<webhost::Certificate>{},
                                           std::move(challenges), timeouts);
    // Port 0 lets the system choose a free port, which tests read from httpPort(). That way tests
    // can run side by side.
    const auto started = server->Start("127.0.0.1", 0, 0);
    // A fatal assertion can't be used in a function that returns a value, so a failure is recorded
    // and the server returned anyway.
    EXPECT_TRUE(started) << started.error().message();
    return server;
}

// Collects the log's lines for the test's duration.
class LogLines {
public:
    LogLines() {
        // There is one logger for the process, so only one LogLines may live at a time. Declare it
        // before the server, so that lines logged while the server stops still find it.
        webhost::log::Log.setLogger([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
            changed_.notify_all();
        });
    }
    ~LogLines() { webhost::log::Log.setLogger(nullptr); }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The first line that begins with the prefix, waiting up to 20 s for it.
    std::string waitFor(std::string_view prefix) {
        std::unique_lock lock(mutex_);
        std::string found;
        // The condition is tested before the first wait, so a line logged earlier is found at
        // once. If none comes in time, the result is empty.
        changed_.wait_for(lock, 20s, [&] {
            for (const std::string& line : lines_) {
                if (line.starts_with(prefix)) {
                    found = line;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Names are compared with their case, and the text from the first colon on is ignored unless the
// colon comes first. So "admin.test:1122" finds "admin.test", while ":7:8" is looked up whole and
// finds nothing.
TEST(WebHostRouting, ChoosesTheHostByExactNameBeforeAnyColon) {
    auto server = startServer({{"admin.test", answer("admin")}, {"Admin.test", answer("Admin")}, {":7", answer("colon")}});
    const int port = server->httpPort();
    // The server's own address is no host name it knows, so asking for it by address gives 404 as
    // well.
    const std::string loopback = "127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string host;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"admin.test", 200, "admin"},
        {"admin.test:1122", 200, "admin"},
        {"Admin.test", 200, "Admin"},
        {"ADMIN.TEST", 404, ""},
        {loopback, 404, ""},
        {":7", 200, "colon"},     // a leading colon: the whole text is the name
        {":7:8", 404, ""},
        {"www", 404, ""},
        {"wWw.admin.test", 404, ""},
        {"", 404, ""},
    };
    for (const Case& c : cases) {
        // An empty string still sends a Host field, only without a value; that is 404, unlike a
        // missing field, which is 400 below.
        const auto reply = roundTrip(port, request("GET", "/", c.host));
        EXPECT_EQ(reply.status, c.status) << c.host;
        EXPECT_EQ(reply.body, c.body) << c.host;
        EXPECT_EQ(reply.header("Content-Length"), std::to_string(c.body.size())) << c.host;
    }

    // The authority of an absolute target counts, not the Host field.
    EXPECT_EQ(roundTrip(port, request("GET", "http://admin.test:9/x", "other.test")).body, "admin");
    // HTTP/1.0 may leave the host out; HTTP/1.1 may not, nor may a request name two.
    EXPECT_EQ(roundTrip(port, "GET / HTTP/1.0\r\n\r\n").status, 404);
    EXPECT_EQ(roundTrip(port, request("GET", "/", std::nullopt)).status, 400);
    // request() already writes one Host field, and the extra line adds the second.
    EXPECT_EQ(roundTrip(port, request("GET", "/", "admin.test", "Host: admin.test\r\n")).status, 400);
}

TEST(WebHostRouting, RedirectsWwwNamesToTheRootOfTheBareNameOverHttps) {
    auto server = startServer({{"admin.test", answer("admin")}});
    struct Case {
        std::string host;
        std::string target;
        std::string location;
    };
    const std::vector<Case> cases = {
        {"www.admin.test:1122", "/some/path?q=1", "https://admin.test:1122"},
        {"www.admin.test", "/", "https://admin.test"},
        {"www.", "/", "https://"},
        {"www.unknown.test", "/.well-known/acme-challenge/token", "https://unknown.test"},
    };
    for (const Case& c : cases) {
        // The last case asks for a challenge path and is redirected all the same, so the www rule
        // comes before the challenge rule.
        const auto reply = roundTrip(server->httpPort(), request("GET", c.target, c.host));
        EXPECT_EQ(reply.status, 302) << c.host;
        EXPECT_EQ(reply.header("Location"), c.location) << c.host;
        EXPECT_EQ(reply.body, "") << c.host;
    }
}

// A challenge holds a single name and value. A POST with the password replaces both, and a GET
// answers only for the name stored last.
TEST(WebHostRouting, AnswersDomainChallengesForTheirHostsOnly) {
    auto challenge = webhost::NewDomainChallenge({"acme.test"}, "secret");
    auto server = startServer({{"acme.test", answer("site")}, {"admin.test", answer("admin")}}, {challenge});
    const int port = server->httpPort();
    const std::string prefix = "/.well-known/acme-challenge/";
    // Fixes the length that the test with 27 characters further down relies on.
    ASSERT_EQ(prefix.size(), 28u);

    // Nothing set yet: the empty token name is the stored one.
    auto reply = roundTrip(port, request("GET", prefix, "acme.test"));
    // An empty body with 200 tells the stored empty value from an unknown name, which gives 404.
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(roundTrip(port, request("GET", prefix + "token", "acme.test")).status, 404);

    // A wrong password changes nothing.
    reply = roundTrip(port, request("POST", prefix + "token", "acme.test", "X-Password: guess\r\n", "forged"));
    // A refused password gets the same bare 404 as an unknown name, so the answer doesn't tell the
    // two apart.
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(roundTrip(port, request("GET", prefix + "token", "acme.test")).status, 404);
    EXPECT_EQ(roundTrip(port, request("POST", prefix + "token", "acme.test", "", "forged")).status, 404);

    // The port in the host and the case of the field's name make no difference here.
    reply = roundTrip(port, request("POST", prefix + "token", "acme.test:80", "x-password: secret\r\n", "proof-1"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    reply = roundTrip(port, request("GET", prefix + "token", "acme.test"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "proof-1");
    EXPECT_FALSE(reply.hasHeader("Content-Type"));
    EXPECT_EQ(roundTrip(port, request("GET", prefix, "acme.test")).status, 404);  // replaced

    // The token is the raw rest of the target, query included.
    roundTrip(port, request("POST", prefix + "t%41?x=1", "acme.test", "X-Password: secret\r\n", "proof-2"));
    EXPECT_EQ(roundTrip(port, request("GET", prefix + "t%41?x=1", "acme.test")).body, "proof-2");
    // %41 stands for A, yet "tA" isn't found: names are compared before any decoding.
    EXPECT_EQ(roundTrip(port, request("GET", prefix + "tA?x=1", "acme.test")).status, 404);

    // The token is the stored one, so it is the method alone that leads to 404.
    EXPECT_EQ(roundTrip(port, request("PUT", prefix + "t%41?x=1", "acme.test")).status, 404);
    // A host without a challenge gets 404 for challenge requests, even when it is served.
    reply = roundTrip(port, request("GET", prefix + "t%41?x=1", "admin.test"));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "");
    // One byte short of the prefix: an ordinary request.
    EXPECT_EQ(roundTrip(port, request("GET", prefix.substr(0, 27), "acme.test")).body, "site");

    // The same object is used directly here, beside the server that shares it. The last line shows
    // that the refused Set left the value alone.
    EXPECT_EQ(challenge->Set("n", "v", "wrong").error().message(), "Invalid password");
    EXPECT_EQ(challenge->Get("other").error().message(), "Invalid name");
    EXPECT_EQ(challenge->Get("t%41?x=1").value(), "proof-2");
}

TEST(WebHostRequests, CarryTheRawTargetTheDecodedPathTheHostAndTheBody) {
    // Counted on the server's side and read by the test, hence atomic.
    std::atomic<int> calls = 0;
    auto server = startServer({{"admin.test", [&](Response& response, const Request& request) {
                                    ++calls;
                                    echo(response, request);
                                }}});
    const int port = server->httpPort();
    struct Case {
        std::string target;
        std::string echoed;
    };
    // The path is decoded but a plus sign in it stays, and the query is passed on undecoded, which
    // is why "%zz" is accepted there. With an absolute target the host is taken from the target,
    // port included.
    const std::vector<Case> cases = {
        {"/a%2Fb", "GET|/a%2Fb|/a/b||admin.test||"},
        {"/a+b%20c?q=%zz+1", "GET|/a+b%20c?q=%zz+1|/a+b c|q=%zz+1|admin.test||"},
        {"/x?", "GET|/x?|/x||admin.test||"},
        {"http://admin.test:9/p%41th?z", "GET|http://admin.test:9/p%41th?z|/pAth|z|admin.test:9||"},
    };
    for (const Case& c : cases) {
        const auto reply = roundTrip(port, request("GET", c.target, "admin.test"));
        EXPECT_EQ(reply.status, 200) << c.target;
        EXPECT_EQ(reply.body, c.echoed) << c.target;
    }
    // Sent as X-TEST and looked up as x-test, so this also shows that field names ignore case.
    const auto posted = roundTrip(port, request("POST", "/form", "admin.test", "X-TEST: field\r\n", "a body"));
    EXPECT_EQ(posted.body, "POST|/form|/form||admin.test|field|a body");

    // A path that can't be decoded never reaches the handler.
    calls = 0;
    // The first four have a broken or cut-off escape; the last doesn't begin with a slash and is
    // no absolute URL either.
    for (const std::string target : {"/a%zz", "/%2", "/%", "/a%g0/b", "nonsense"}) {
        const auto reply = roundTrip(port, request("GET", target, "admin.test"));
        EXPECT_EQ(reply.status, 400) << target;
    }
    EXPECT_EQ(calls, 0);

    // Hex digits may be lower case. The errors below quote the bad escape as far as the text goes:
    // "%zz" in full, but "%2" where the path ends.
    EXPECT_EQ(webhost::unescapePath("/a%2fb+c").value(), "/a/b+c");
    EXPECT_EQ(webhost::unescapePath("/a%zz").error().message(), "invalid URL escape \"%zz\"");
    EXPECT_EQ(webhost::unescapePath("/a%2").error().message(), "invalid URL escape \"%2\"");
}

TEST(WebHostRequests, AnOverLongBodyIsAFailedReadAndEndsTheConnection) {
    auto server = startServer({{"admin.test", echo}});
    Client client(server->httpPort());
    // Only the header is sent. The announced length is one byte over the limit, and that is enough
    // for an answer.
    client.send(request("POST", "/upload", "admin.test",
                        "Content-Length: " + std::to_string(webhost::maxBodyBytes + 1) + "\r\n"));
    const auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // The handler still runs, with an empty body and bodyFailed set, so it has to check the flag
    // to tell this from a request without a body.
    EXPECT_EQ(reply->body, "POST|/upload|/upload||admin.test|||failed");
    // With a body left unread, the server couldn't tell where the next request begins, so the
    // connection can't be reused.
    EXPECT_TRUE(client.closedByServer());

    // Bodies longer than the parser's usual limit arrive whole, also after "100 Continue".
    const std::string big(2 << 20, 'b');
    Client second(server->httpPort());
    // The length goes into the extra fields and the body is held back, as a client does that waits
    // for permission to send it.
    second.send(request("POST", "/big", "admin.test",
                        "Expect: 100-continue\r\nContent-Length: " + std::to_string(big.size()) + "\r\n"));
    // The interim answer is received as a reply of its own, so the real one takes a second call.
    const auto interim = second.receive();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    second.send(big);
    const auto whole = second.receive();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body, "POST|/big|/big||admin.test||" + big);
}

TEST(WebHostRequests, AFailingHandlerIsLoggedWithAStackTraceAndServingGoesOn) {
    LogLines log;
    auto server = startServer({{"admin.test", [](Response& response, const Request& request) {
                                    if (request.path == "/fail") throw std::runtime_error("disk on fire");
                                    if (request.path == "/half") {
                                        response.writeHeader(201);
                                        response.write("partial");
                                        // An int isn't a std::exception and has no message, so the
                                        // log can only say "unknown exception".
                                        throw 42;
                                    }
                                    // The status is out of range and makes writeHeader throw, so
                                    // the line after it isn't reached and the body stays empty.
                                    if (request.path == "/bad-status") response.writeHeader(1000);
                                    response.write("fine");
                                }}});
    Client client(server->httpPort());
    client.send(request("GET", "/fail", "admin.test"));
    auto reply = client.receive();
    ASSERT_TRUE(reply);
    // A handler that fails before writing anything still yields a complete empty 200, which keeps
    // the connection usable.
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "");

    // Waits for the line, so the test doesn't depend on whether the log or the reply comes first.
    const std::string line = log.waitFor("webhost request failed (");
    ASSERT_TRUE(line.starts_with("webhost request failed (disk on fire)\n")) << line;
    // The trace differs between builds and systems, so the test only asks for more than ten
    // characters after the message.
    EXPECT_GT(line.size(), std::string_view("webhost request failed (disk on fire)\n").size() + 10) << line;

    // The same connection goes on, and so does the server.
    client.send(request("GET", "/ok", "admin.test"));
    reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "fine");
    EXPECT_EQ(roundTrip(server->httpPort(), request("GET", "/ok", "admin.test")).body, "fine");

    // What was written before the failure is sent.
    reply = roundTrip(server->httpPort(), request("GET", "/half", "admin.test"));
    // The status and body set before the throw are kept, so a client can't see from this answer
    // that the handler failed.
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, "partial");
    EXPECT_FALSE(log.waitFor("webhost request failed (unknown exception)\n").empty());
    reply = roundTrip(server->httpPort(), request("GET", "/bad-status", "admin.test"));
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "");
    EXPECT_FALSE(log.waitFor("webhost request failed (invalid WriteHeader code 1000)\n").empty());
}

TEST(WebHostConnections, ASlowHandlerHoldsUpOnlyItsOwnConnection) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto server = startServer({{"admin.test", [released](Response& response, const Request& request) {
                                    if (request.path == "/slow") {
                                        // The wait has an end, so a failing test can't leave the
                                        // handler blocked for good. It is longer than the client's
                                        // 20 s, so a server that handled one request at a time
                                        // would fail the fast request first.
                                        if (released.wait_for(30s) != std::future_status::ready) return;
                                        response.write("slow");
                                        return;
                                    }
                                    response.write("fast");
                                }}});
    Client slow(server->httpPort());
    slow.send(request("GET", "/slow", "admin.test"));
    // Answered while /slow is still running on its connection.
    EXPECT_EQ(roundTrip(server->httpPort(), request("GET", "/fast", "admin.test")).body, "fast");
    // Released only after the fast answer has arrived, which proves that both requests were in
    // progress together.
    release.set_value();
    const auto reply = slow.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "slow");
}

TEST(WebHostConnections, KeepAliveServesSeveralRequestsOnOneConnection) {
    auto server = startServer({{"admin.test", echo}});
    Client client(server->httpPort());
    for (int i = 0; i < 3; ++i) {
        client.send(request("GET", "/n" + std::to_string(i), "admin.test"));
        const auto reply = client.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, "GET|/n" + std::to_string(i) + "|/n" + std::to_string(i) + "||admin.test||");
    }
    // Pipelined requests, a HEAD among them: answered in order, the HEAD without a body.
    client.send(request("HEAD", "/h", "admin.test") + request("POST", "/p", "admin.test", "", "xyz"));
    // The client must be told that this answers a HEAD. Otherwise it would take the start of the
    // POST's answer for the announced body.
    const auto head = client.receive(true);
    ASSERT_TRUE(head);
    // The length is that of the body a GET-like answer would carry, here 24, though none is sent.
    EXPECT_EQ(head->header("Content-Length"), std::to_string(std::string_view("HEAD|/h|/h||admin.test||").size()));
    const auto post = client.receive();
    ASSERT_TRUE(post);
    EXPECT_EQ(post->body, "POST|/p|/p||admin.test||xyz");

    // "Connection: close" ends it after the answer; so does HTTP/1.0 without keep-alive.
    client.send(request("GET", "/last", "admin.test", "Connection: close\r\n"));
    const auto last = client.receive();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->header("Connection"), "close");
    EXPECT_TRUE(client.closedByServer());
    Client old(server->httpPort());
    // Written out by hand because request() always writes HTTP/1.1.
    old.send("GET / HTTP/1.0\r\nHost: admin.test\r\n\r\n");
    ASSERT_TRUE(old.receive());
    EXPECT_TRUE(old.closedByServer());
}

TEST(WebHostConnections, AFileBodyIsSentWholeAndKeepsTheConnectionInStep) {
    // Declared before the server, so the files are deleted only after the server has gone.
    testsupport::TemporaryDirectory directory;
    // At 5 * 1024 * 1024 + 123 = 5243003 bytes the file can't go out in one write, so sending has
    // to resume where it stopped.
    const std::string large = webhosttest::largeFileContent();
    testsupport::writeTestFile(directory.file("large"), large);
    // An empty file is the other extreme: its answer must still carry a Content-Length, of 0.
    testsupport::writeTestFile(directory.file("empty"), "");
    auto server = startServer({{"large.test", webhosttest::fileAnswer(directory.file("large"))},
                               {"empty.test", webhosttest::fileAnswer(directory.file("empty"))}});
    for (const auto& [host, content] : {std::pair<std::string, std::string>{"large.test", large}, {"empty.test", ""}}) {
        SCOPED_TRACE(host);
        Client client(server->httpPort());
        // Every check runs on one connection, so a byte too many or too few in one answer would
        // spoil the next.
        webhosttest::expectFileAnswers(client, host, content);
    }
    // Clients that leave in the middle of the file end their own connections only.
    for (int i = 0; i < 20; ++i) {
        Client leaving(server->httpPort());
        // The client is destroyed at the end of each round without reading, so the connection
        // closes while the server may still be sending.
        leaving.send(request("GET", "/file", "large.test"));
    }
    Client client(server->httpPort());
    webhosttest::expectFileAnswers(client, "large.test", large);
}

TEST(WebHostConnections, TheReadTimeOutCutsOffPartialRequestsAndIdleConnections) {
    std::atomic<int> calls = 0;
    auto server = startServer({{"admin.test",
                                [&](Response& response, const Request&) {
                                    ++calls;
                                    response.write("ok");
                                }}},
                              {}, webhost::Timeouts{.read = 200ms, .write = 10s});
    Client halfHeader(server->httpPort());
    halfHeader.send("GET / HTTP/1.1\r\nHost: adm");
    EXPECT_TRUE(halfHeader.closedByServer());

    Client halfBody(server->httpPort());
    halfBody.send(request("POST", "/", "admin.test", "Content-Length: 10\r\n") + "12345");
    EXPECT_TRUE(halfBody.closedByServer());
    EXPECT_EQ(calls, 0);

    Client idle(server->httpPort());
    idle.send(request("GET", "/", "admin.test"));
    ASSERT_TRUE(idle.receive());
    EXPECT_TRUE(idle.closedByServer());
}

TEST(WebHostConnections, TheWriteTimeOutLeavesTheHandlerItsTime) {
    auto server = startServer({{"admin.test",
                                [](Response& response, const Request&) {
                                    std::this_thread::sleep_for(300ms);
                                    response.write("late but whole");
                                }}},
                              {}, webhost::Timeouts{.read = 5s, .write = 100ms});
    EXPECT_EQ(roundTrip(server->httpPort(), request("GET", "/", "admin.test")).body, "late but whole");
}

TEST(WebHostServe, ReportsListenFailuresInNestedMessages) {
    auto occupant = startServer({});
    const int port = occupant->httpPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);

    const auto served = webhost::Serve({{"admin.test", echo}}, {}, {}, "127.0.0.1", port, 0);
    ASSERT_FALSE(served);
    const std::string listenFailure =
        "Serve couldn't start the server (Start couldn't serve HTTP (serveHTTPS couldn't listen on tcp " + address;
#ifdef _WIN32
    // The system's own words for an address in use.
    EXPECT_TRUE(served.error().message().starts_with(listenFailure + " (bind: ")) << served.error().message();
#else
    EXPECT_EQ(served.error().message(), listenFailure + " (bind: Address already in use)))");
#endif

    Server https({}, {webhost::Certificate{"not a certificate", "not a key"}}, {});
    const auto started = https.Start("127.0.0.1", 0, port);
    ASSERT_FALSE(started);
#ifdef _WIN32
    EXPECT_EQ(started.error().message(),
              "Start couldn't serve HTTPS (serve couldn't set up TLS (HTTPS is not available in this build))");
#else
    EXPECT_TRUE(started.error().message().starts_with(
        "Start couldn't serve HTTPS (serve couldn't set up TLS (newTlsServer couldn't load certificate 1 ("))
        << started.error().message();
#endif
    // The HTTP listener stays open.
    EXPECT_NE(https.httpPort(), 0);
    EXPECT_EQ(roundTrip(https.httpPort(), request("GET", "/", "x")).status, 404);

    EXPECT_EQ(webhost::Serve({}, {}, {}, "127.0.0.1", 70000, 0).error().message(),
              "Serve couldn't start the server (Start couldn't serve HTTP (serveHTTPS couldn't listen on tcp "
              "127.0.0.1:70000 (invalid port 70000)))");
}

TEST(WebHostServe, ServesInTheBackgroundOnceItReturns) {
    // Find a free port, then serve on it for the rest of the process.
    int port = 0;
    {
        auto probe = startServer({});
        port = probe->httpPort();
    }
    ASSERT_TRUE(webhost::Serve({{"admin.test", answer("served")}}, {}, {}, "127.0.0.1", port, 0));
    EXPECT_EQ(roundTrip(port, request("GET", "/", "admin.test")).body, "served");
}

}  // namespace
