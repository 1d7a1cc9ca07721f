/*
 * Each httpRequest call is one blocking exchange: it opens its own loopback socket, writes the
 * request, parses the reply into an HttpReply and shuts the connection down. post only fills an
 * HttpCall and takes the same path. Failures while connecting, writing or reading arrive as
 * exceptions.
 */
#include "support/http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>

#include "base/text.hpp"

namespace testsupport {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

std::string HttpReply::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // With a repeated header the first one received wins; the others stay in `headers`.
        if (base::equalsNoCase(key, name)) return value;
    }
    return "";
}

HttpReply httpRequest(int port, const HttpCall& call) {
    boost::asio::io_context context;
    tcp::socket socket(context);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    http::request<http::string_body> request{http::string_to_verb(call.method), call.target, 11};
    request.set(http::field::host, call.host.empty() ? "localhost:" + std::to_string(port) : call.host);
    // set replaces a field, so a "Host" entry here overrides the one above, and the last of two
    // equal names is sent.
    for (const auto& [name, value] : call.headers) request.set(name, value);
    request.body() = call.body;
    // Derives Content-Length from the body, so it must follow the body assignment.
    request.prepare_payload();
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Replies over 268435456 bytes make the read throw.
    parser.body_limit(256 * 1024 * 1024);
    parser.skip(call.method == "HEAD");  // its Content-Length announces no body
    http::read(socket, buffer, parser);
    const auto& response = parser.get();
    HttpReply reply;
    reply.status = static_cast<int>(response.result_int());
    for (const auto& field : response) reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    reply.body = response.body();
    // The server may have closed first, so a failed shutdown must not spoil a complete reply.
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    return reply;
}

HttpReply post(int port, const std::string& target, const std::string& body) {
    HttpCall call;
    call.target = target;
    call.body = body;
    return httpRequest(port, call);
}

}  // namespace testsupport
