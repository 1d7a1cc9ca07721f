#pragma once
// A handler that answers with a file, and the checks of its answers on one kept-alive connection, for the plain
// and the TLS server alike.

#include <gtest/gtest.h>

#include <string>

#include "base/files.hpp"
#include "http_client.hpp"
#include "webhost/server.hpp"

namespace webhosttest {

// Answers with the file at `path`, with the status in the request's "X-Status" field (200 without one).
inline webhost::Handler fileAnswer(std::string path) {
    return [path](webhost::Response& response, const webhost::Request& request) {
        auto file = base::openFileIfExists(path);
        if (!file || !*file) throw std::runtime_error("no file " + path);
        response.header().set("Content-Type", "image/*");
        if (request.headers.has("X-Status")) response.writeHeader(std::stoi(request.headers.get("X-Status")));
        response.writeFile(std::move(**file));
    };
}

// GET, HEAD, a 304 and GET again on one connection: each answer framed as the file's, the body byte for byte.
inline void expectFileAnswers(Client& client, const std::string& host, const std::string& content) {
    struct Case {
        std::string method;
        std::string extra;
        int status;
        bool body;
    };
    const Case cases[] = {
        {"GET", "", 200, true},
        {"HEAD", "", 200, false},
        {"GET", "X-Status: 304\r\n", 304, false},
        {"GET", "", 200, true},
    };
    for (const Case& c : cases) {
        client.send(request(c.method, "/file", host, c.extra));
        const auto reply = client.receive(c.method == "HEAD");
        ASSERT_TRUE(reply) << c.method << " " << c.extra;
        EXPECT_EQ(reply->status, c.status) << c.method << " " << c.extra;
        EXPECT_EQ(reply->header("Content-Type"), "image/*");
        if (c.status == 304) {
            EXPECT_FALSE(reply->hasHeader("Content-Length"));
            EXPECT_EQ(reply->body, "");
            continue;
        }
        EXPECT_EQ(reply->header("Content-Length"), std::to_string(content.size())) << c.method;
        if (c.body) {
            EXPECT_EQ(reply->body.size(), content.size());
            EXPECT_TRUE(reply->body == content) << c.method << ": the body differs from the file";
        }
    }
}

// Bytes that repeat no short pattern, several times larger than any socket buffer.
inline std::string largeFileContent() {
    std::string content(5 * 1024 * 1024 + 123, '\0');
    std::uint32_t state = 2463534242u;
    for (char& c : content) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return content;
}

}  // namespace webhosttest
