#pragma once
// A plain HTTP/1.1 client for tests: one request per connection, raw target and any headers.

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const;  // "" when absent; the name's case is ignored
};

struct HttpCall {
    std::string method = "POST";
    std::string target = "/";
    std::string host;  // the Host header; "localhost:PORT" when empty
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Sends the call to 127.0.0.1:port and reads the whole reply; throws on a connection failure.
HttpReply httpRequest(int port, const HttpCall& call);

// POST of `body` to `target` with the Host header "localhost:PORT".
HttpReply post(int port, const std::string& target, const std::string& body = "");

}  // namespace testsupport
