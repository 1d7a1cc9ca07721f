#pragma once
// Serving one accepted connection, for the plain and the TLS server alike. Internal to the package:
// it brings in Beast, so only server.cpp and the TLS implementation include it.
//
// Each connection runs on a thread of its own with a private io_context: the asynchronous reads and
// writes (which carry the time-outs) are awaited one at a time, and the handler runs in between.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "webhost/message.hpp"
#include "webhost/server.hpp"

namespace webhost::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

inline constexpr std::uint32_t maxHeaderBytes = 1 << 20;
// How long a closing connection goes on reading what the client still sends, so that the close does
// not reset the connection before the client has read the response.
inline constexpr std::chrono::milliseconds lingerTime{500};

struct ConnectionSlot {
    asio::io_context io{1};
    std::optional<tcp::socket> socket;  // the accepted connection, bound to io (destroyed before it)
    std::atomic<bool> stopping{false};
    // Closes the connection's stream. Set, and called through io, on the connection's thread only.
    std::function<void()> cancel;
};

struct ConnectionSettings {
    Timeouts timeouts;
    const Handler* handler = nullptr;
};

struct AcceptedSocket {
    tcp::socket socket;
};

inline std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// Starts one asynchronous operation and runs the connection's io_context until it completes.
template <class Initiate>
beast::error_code await(asio::io_context& io, Initiate&& initiate) {
    std::optional<beast::error_code> result;
    initiate([&result](beast::error_code error, auto&&...) { result = error; });
    io.restart();
    io.run();
    return result.value_or(asio::error::operation_aborted);
}

// A malformed request, as opposed to a connection that closed or timed out.
inline bool isParseError(const beast::error_code& error) {
    return error.category() == http::make_error_code(http::error::end_of_stream).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

// "400 Bad Request" and the like, after which the connection closes.
template <class Stream>
void writeError(Stream& stream, ConnectionSlot& slot, const ConnectionSettings& settings, http::status status) {
    http::response<http::string_body> reply(status, 11);
    reply.set(http::field::content_type, "text/plain; charset=utf-8");
    reply.set(http::field::date, httpDate(std::chrono::system_clock::now()));
    reply.body() = fmt::format("{} {}", static_cast<unsigned>(status), view(http::obsolete_reason(status)));
    reply.keep_alive(false);
    reply.prepare_payload();
    beast::get_lowest_layer(stream).expires_after(settings.timeouts.write);
    await(slot.io, [&](auto done) { http::async_write(stream, reply, std::move(done)); });
}

inline bool validFieldName(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!token) return false;
    }
    return true;
}

template <class Stream>
beast::error_code writeResponse(Stream& stream, ConnectionSlot& slot, const ConnectionSettings& settings,
                                const Request& request, Response& response, bool keepAlive) {
    const int status = response.status();
    http::response<http::string_body> reply;
    reply.version(request.version == 10 ? 10 : 11);
    reply.result(static_cast<unsigned>(status));
    if (http::int_to_status(static_cast<unsigned>(status)) == http::status::unknown) {
        reply.reason(fmt::format("status code {}", status));
    }
    for (const auto& [name, value] : response.sentHeaders().entries()) {
        // The server frames the message itself; names that aren't tokens can't be sent.
        if (equalsNoCase(name, "Content-Length") || equalsNoCase(name, "Transfer-Encoding") ||
            equalsNoCase(name, "Connection") || !validFieldName(name)) {
            continue;
        }
        std::string clean = value;
        for (char& c : clean) {
            if (c == '\r' || c == '\n') c = ' ';
        }
        reply.insert(name, clean);
    }
    if (!response.sentHeaders().has("Date")) reply.set(http::field::date, httpDate(std::chrono::system_clock::now()));
    const bool bodyAllowed = status >= 200 && status != 204 && status != 304;
    if (bodyAllowed) {
        const size_t size = response.body().size();
        if (request.method != "HEAD") reply.body() = response.releaseBody();
        reply.content_length(size);
    }
    reply.keep_alive(keepAlive);
    beast::get_lowest_layer(stream).expires_after(settings.timeouts.write);
    return await(slot.io, [&](auto done) { http::async_write(stream, reply, std::move(done)); });
}

// Reads requests, hands each to the handler and writes its response, for as long as the connection is
// kept alive. Returns when it should close.
template <class Stream>
void serveRequests(Stream& stream, ConnectionSlot& slot, const ConnectionSettings& settings) {
    static constexpr std::string_view continueLine = "HTTP/1.1 100 Continue\r\n\r\n";
    auto& tcpStream = beast::get_lowest_layer(stream);
    beast::flat_buffer buffer;
    while (!slot.stopping) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(maxHeaderBytes);
        // Checked below, once the length is known (no limit at all would make any length too long).
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        const auto readDeadline = std::chrono::steady_clock::now() + settings.timeouts.read;
        tcpStream.expires_at(readDeadline);
        beast::error_code error =
            await(slot.io, [&](auto done) { http::async_read_header(stream, buffer, parser, std::move(done)); });
        if (error) {
            if (isParseError(error)) {
                writeError(stream, slot, settings,
                           error == http::error::header_limit ? http::status::request_header_fields_too_large
                                                              : http::status::bad_request);
            }
            return;
        }

        auto& header = parser.get();
        Request request;
        request.method = std::string(header.method_string());
        request.target = std::string(header.target());
        request.version = static_cast<int>(header.version());
        int hostFields = 0;
        std::string hostField;
        for (const auto& field : header) {
            request.headers.add(std::string(field.name_string()), std::string(field.value()));
            if (equalsNoCase(view(field.name_string()), "Host")) {
                ++hostFields;
                hostField = std::string(field.value());
            }
        }
        if (request.version / 10 != 1) {
            writeError(stream, slot, settings, http::status::http_version_not_supported);
            return;
        }
        auto target = parseTarget(request.target);
        if (!target || hostFields > 1 || (request.version >= 11 && hostFields == 0)) {
            writeError(stream, slot, settings, http::status::bad_request);
            return;
        }
        request.path = std::move(target->path);
        request.rawQuery = std::move(target->rawQuery);
        request.host = target->host.empty() ? hostField : target->host;

        bool closeAfter = false;
        if (const auto length = parser.content_length(); length && *length > maxBodyBytes) {
            request.bodyFailed = true;
            closeAfter = true;
        } else if (!parser.is_done()) {
            if (request.version >= 11 && hasToken(request.headers.get("Expect"), "100-continue")) {
                tcpStream.expires_after(settings.timeouts.write);
                error = await(slot.io, [&](auto done) {
                    asio::async_write(stream, asio::buffer(continueLine.data(), continueLine.size()), std::move(done));
                });
                if (error) return;
                tcpStream.expires_at(readDeadline);
            }
            parser.body_limit(maxBodyBytes);
            error = await(slot.io, [&](auto done) { http::async_read(stream, buffer, parser, std::move(done)); });
            if (error) {
                if (!isParseError(error)) return;  // closed or timed out: nobody to answer
                request.bodyFailed = true;
                closeAfter = true;
            }
        }
        if (!request.bodyFailed) request.body = std::move(parser.get().body());

        Response response;
        (*settings.handler)(response, request);

        const bool keepAlive = parser.keep_alive() && !closeAfter && !slot.stopping &&
                               !hasToken(response.sentHeaders().get("Connection"), "close");
        error = writeResponse(stream, slot, settings, request, response, keepAlive);
        if (error || !keepAlive) return;
    }
}

}  // namespace webhost::detail
