#pragma once
// Serving one accepted connection, for the plain and the TLS server alike. Internal to the package:
// it brings in Beast, so only server.cpp and the TLS implementation include it.
//
// Each connection runs on a thread of its own and reads and writes its socket synchronously, each call bounded
// by a deadline (which carries the time-outs): the socket is the connection's one descriptor. The handler runs
// between a request's read and its response's write.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "webhost/keepalive.hpp"
#include "webhost/message.hpp"
#include "webhost/sendfile.hpp"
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
    std::optional<tcp::socket> socket;  // the accepted connection, on the server's shared (never run) io_context
    std::atomic<bool> stopping{false};
};

struct ConnectionSettings {
    Timeouts timeouts;
    const Handler* handler = nullptr;
};

struct AcceptedSocket {
    tcp::socket socket;
};

inline std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// How often a wait looks whether the server is stopping.
inline constexpr std::chrono::milliseconds stopCheckInterval{100};

// The accepted socket, read and written synchronously: every call waits for the socket at most until the deadline
// (then fails with a time-out) and ends early when the server stops. The waits happen inside the system calls,
// a slice at a time, where the system allows; else in a poll before each call on a non-blocking socket.
class deadlineStream {
public:
    using next_layer_type = tcp::socket;
    using lowest_layer_type = tcp::socket::lowest_layer_type;
    using executor_type = tcp::socket::executor_type;

    deadlineStream(tcp::socket socket, const ConnectionSlot& slot) : socket_(std::move(socket)), slot_(slot) {
        beast::error_code ignored;
        // Asio hands back "would block" at once; where the system allows, the calls themselves wait a slice.
        socket_.non_blocking(true, ignored);
        waitsInside_ = !ignored && waitInsideCalls(socket_.native_handle(), stopCheckInterval);
    }

    executor_type get_executor() { return socket_.get_executor(); }
    lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
    const lowest_layer_type& lowest_layer() const { return socket_.lowest_layer(); }
    tcp::socket& socket() { return socket_; }

    void expires_at(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
    void expires_after(std::chrono::steady_clock::duration time) { deadline_ = std::chrono::steady_clock::now() + time; }

    template <class MutableBufferSequence>
    std::size_t read_some(const MutableBufferSequence& buffers, beast::error_code& error) {
        // Right after a write the peer has rarely answered yet: wait for it before the first read.
        const bool waitFirst = wrote_ && !waitsInside_;
        wrote_ = false;
        return transfer(false, error, [&](beast::error_code& e) { return socket_.read_some(buffers, e); }, waitFirst);
    }
    template <class MutableBufferSequence>
    std::size_t read_some(const MutableBufferSequence& buffers) {
        beast::error_code error;
        const std::size_t n = read_some(buffers, error);
        if (error) throw beast::system_error(error);
        return n;
    }
    template <class ConstBufferSequence>
    std::size_t write_some(const ConstBufferSequence& buffers, beast::error_code& error) {
        wrote_ = true;
        return transfer(true, error, [&](beast::error_code& e) { return socket_.write_some(buffers, e); });
    }
    template <class ConstBufferSequence>
    std::size_t write_some(const ConstBufferSequence& buffers) {
        beast::error_code error;
        const std::size_t n = write_some(buffers, error);
        if (error) throw beast::system_error(error);
        return n;
    }

    void close() {
        beast::error_code ignored;
        socket_.close(ignored);
    }

    // Sends the head, then the file straight from the system's file cache. False when the system can't send the
    // file so: no byte of it went, `headSent` bytes of the head did, and the caller sends the rest.
    bool sendHeadAndFile(std::string_view head, const base::OpenedFile& file, std::size_t& headSent,
                         beast::error_code& error) {
        wrote_ = true;
        const FileSend sent = webhost::sendHeadAndFile(
            socket_.native_handle(), head, file.reader->nativeHandle(), file.size, [this] {
                if (slot_.stopping) return std::chrono::milliseconds(0);
                return std::min(timeLeft(), stopCheckInterval);
            });
        headSent = static_cast<std::size_t>(sent.headSent);
        switch (sent.outcome) {
            case FileSend::Outcome::Sent: error = {}; return true;
            case FileSend::Outcome::Unsupported: error = {}; return false;
            case FileSend::Outcome::GaveUp:
                error = slot_.stopping ? beast::error_code(asio::error::operation_aborted)
                                       : beast::error_code(beast::error::timeout);
                return true;
            case FileSend::Outcome::Failed:
                error = beast::error_code(sent.error.value(), boost::system::system_category());
                return true;
        }
        return true;
    }

private:
    template <class Operation>
    std::size_t transfer(bool writing, beast::error_code& error, const Operation& operation, bool waitFirst = false) {
        for (;;) {
            if (slot_.stopping) {
                error = asio::error::operation_aborted;
                return 0;
            }
            if (waitsInside_) {
                // The call waits up to a slice: the last stretch before the deadline is waited for here.
                const auto left = timeLeft();
                if (left.count() <= 0) {
                    error = beast::error::timeout;
                    return 0;
                }
                if (left < stopCheckInterval) {
                    if (!waitForSocket(socket_.native_handle(), writing, left)) {
                        error = asio::error::fault;
                        return 0;
                    }
                    if (timeLeft().count() <= 0) {
                        error = beast::error::timeout;
                        return 0;
                    }
                }
            }
            std::size_t n = 0;
            if (waitFirst) {
                waitFirst = false;
                error = asio::error::would_block;
            } else {
                n = operation(error);
            }
            if (error != asio::error::would_block && error != asio::error::try_again) return n;
            if (waitsInside_) continue;
            const auto left = timeLeft();
            if (left.count() <= 0) {
                error = beast::error::timeout;
                return 0;
            }
            if (auto waited = waitForSocket(socket_.native_handle(), writing, std::min(left, stopCheckInterval));
                !waited) {
                error = asio::error::fault;
                return 0;
            }
        }
    }

    std::chrono::milliseconds timeLeft() const {
        return std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    }

    tcp::socket socket_;
    const ConnectionSlot& slot_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    bool wrote_ = false;
    bool waitsInside_ = false;  // blocking calls that time out after a slice (waitInsideCalls)
};

// The deadline stream under a stream: itself, or the next layer of a TLS stream.
inline deadlineStream& deadlineOf(deadlineStream& stream) { return stream; }
template <class Stream>
deadlineStream& deadlineOf(Stream& stream) {
    return stream.next_layer();
}

// Beast keeps a field's name and value lengths in 16 bits and throws beyond them: such a field counts as an
// over-long header block instead.
class requestParser final : public http::request_parser<http::string_body> {
    void on_field_impl(http::field name, beast::string_view nameString, beast::string_view value,
                       beast::error_code& error) override {
        constexpr size_t longest = std::numeric_limits<std::uint16_t>::max() - 2;
        if (nameString.size() > longest || value.size() > longest) {
            error = http::error::header_limit;
            return;
        }
        get().insert(name, nameString, value);
    }
};

// A malformed request, as opposed to a connection that closed or timed out.
inline bool isParseError(const beast::error_code& error) {
    return error.category() == http::make_error_code(http::error::end_of_stream).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

// "400 Bad Request" and the like, after which the connection closes.
template <class Stream>
void writeError(Stream& stream, const ConnectionSettings& settings, http::status status) {
    http::response<http::string_body> reply(status, 11);
    reply.set(http::field::content_type, "text/plain; charset=utf-8");
    reply.set(http::field::date, httpDate(std::chrono::system_clock::now()));
    reply.body() = fmt::format("{} {}", static_cast<unsigned>(status), view(http::obsolete_reason(status)));
    reply.keep_alive(false);
    reply.prepare_payload();
    deadlineOf(stream).expires_after(settings.timeouts.write);
    beast::error_code ignored;
    http::write(stream, reply, ignored);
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

// The body's file after the head: straight from the file system on a plain connection where the system allows,
// else read and written in pieces.
template <class Stream>
beast::error_code writeHeadAndFile(Stream& stream, std::string_view head, const base::OpenedFile& file) {
    beast::error_code error;
    std::size_t headSent = 0;
    if constexpr (std::is_same_v<Stream, deadlineStream>) {
        if (stream.sendHeadAndFile(head, file, headSent, error)) return error;
    }
    asio::write(stream, asio::buffer(head.substr(headSent)), error);
    if (error) return error;
    constexpr std::size_t pieceBytes = 64 * 1024;
    std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, pieceBytes)), '\0');
    for (std::uint64_t left = file.size; left > 0;) {
        auto n = file.reader->read(piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size())));
        // A file that fails or ends early can't give the promised length: the connection closes.
        if (!n || *n == 0) return asio::error::fault;
        asio::write(stream, asio::buffer(piece.data(), *n), error);
        if (error) return error;
        left -= *n;
    }
    return error;
}

template <class Stream>
beast::error_code writeResponse(Stream& stream, const ConnectionSettings& settings,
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
    const std::optional<base::OpenedFile> file = std::move(response.file());
    const bool sendFile = file && bodyAllowed && request.method != "HEAD";
    if (bodyAllowed) {
        const std::uint64_t size = file ? file->size : response.body().size();
        if (request.method != "HEAD" && !file) reply.body() = response.releaseBody();
        reply.content_length(size);
    }
    reply.keep_alive(keepAlive);
    deadlineOf(stream).expires_after(settings.timeouts.write);
    beast::error_code error;
    if (!sendFile) {
        http::write(stream, reply, error);
        return error;
    }
    // The head alone, as the serializer makes it; the file follows it.
    http::response_serializer<http::string_body> serializer(reply);
    serializer.split(true);
    std::string head;
    while (!error && !serializer.is_header_done()) {
        serializer.next(error, [&](beast::error_code&, const auto& buffers) {
            head += beast::buffers_to_string(buffers);
            serializer.consume(beast::buffer_bytes(buffers));
        });
    }
    if (error) return error;
    return writeHeadAndFile(stream, head, *file);
}

// Reads requests, hands each to the handler and writes its response, for as long as the connection is
// kept alive. Returns when it should close.
template <class Stream>
void serveRequests(Stream& stream, ConnectionSlot& slot, const ConnectionSettings& settings) {
    static constexpr std::string_view continueLine = "HTTP/1.1 100 Continue\r\n\r\n";
    deadlineStream& tcpStream = deadlineOf(stream);
    beast::flat_buffer buffer;
    while (!slot.stopping) {
        requestParser parser;
        parser.header_limit(maxHeaderBytes);
        // Checked below, once the length is known (no limit at all would make any length too long).
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        const auto readDeadline = std::chrono::steady_clock::now() + settings.timeouts.read;
        tcpStream.expires_at(readDeadline);
        beast::error_code error;
        http::read_header(stream, buffer, parser, error);
        if (error) {
            if (isParseError(error)) {
                writeError(stream, settings,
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
            writeError(stream, settings, http::status::http_version_not_supported);
            return;
        }
        auto target = parseTarget(request.target);
        if (!target || hostFields > 1 || (request.version >= 11 && hostFields == 0)) {
            writeError(stream, settings, http::status::bad_request);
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
                asio::write(stream, asio::buffer(continueLine.data(), continueLine.size()), error);
                if (error) return;
                tcpStream.expires_at(readDeadline);
            }
            parser.body_limit(maxBodyBytes);
            http::read(stream, buffer, parser, error);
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
        error = writeResponse(stream, settings, request, response, keepAlive);
        if (error || !keepAlive) return;
    }
}

}  // namespace webhost::detail
