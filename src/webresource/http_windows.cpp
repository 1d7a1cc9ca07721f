// The HTTP client on WinHTTP, used synchronously on the calling thread. Redirects are followed here rather
// than by WinHTTP, so their count, their schemes and the time limits span the whole chain.
#include <windows.h>
#include <winhttp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/windows.hpp"
#include "webresource/address.hpp"
#include "webresource/http.hpp"

namespace webresource {
namespace {

using Stage = HttpOutcome::Stage;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

HttpOutcome failure(Stage stage, std::string error) {
    HttpOutcome outcome;
    outcome.stage = stage;
    outcome.error = std::move(error);
    return outcome;
}

// Folds ASCII letters only, whatever the locale, so UTF-8 bytes pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

bool hasControlCharacter(std::string_view text) {
    // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as control
    // characters.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// ---- URLs ----

struct Url {
    std::string scheme;     // "http" or "https"
    std::string authority;  // as written; relative references resolve against it
    std::string path;       // dot segments removed; never empty
    std::optional<std::string> query;
    std::string host;  // percent-decoded, without the brackets of an IPv6 literal
    // Set when the host was written in brackets; exchange puts them back for WinHTTP.
    bool ipv6 = false;
    // parseUrl fills in the scheme's default, so a 0 after parsing means the URL itself named port
    // 0.
    int port = 0;
};

// Tells a URL that cannot be read from one that merely uses another scheme, because httpGet
// reports them under different stages.
struct UrlError {
    bool unsupportedScheme = false;  // well formed, but neither http nor https
    std::string text;
};

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of the scheme before ':', when `text` starts with one.
std::optional<std::size_t> schemeLength(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(text[i], i == 0)) return std::nullopt;
    }
    return colon;
}

// Bytes above ASCII (and spaces, when asked) as %XX, so the request target is plain ASCII.
std::string escapeForTarget(std::string_view text, bool spaces) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (spaces && c == ' ')) {
            // The high four bits give the first digit and the low four the second: 0xC3 becomes
            // digits[12] and digits[3], "%C3". An existing '%' is copied as it is, so escapes
            // already present are not doubled.
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Moves the path from input to output one segment at a time. For "/a/b/../c" it appends "/a" and
// "/b", then "/../" leaves "/c" to read and drops "/b", which gives "/a/c". A ".." with nothing
// left to drop is ignored, so "/../x" becomes "/x".
std::string removeDotSegments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // The slash after the dots stays as the start of the next segment: "/../c" becomes
            // "/c". A final "/.." becomes "/", so the result still ends in a slash.
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const std::size_t slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // Searching from index 1 passes over the segment's own leading slash. At least one
            // character is therefore consumed each round and the loop ends.
            const std::size_t next = input.find('/', 1);
            const std::size_t length = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, length));
            input.remove_prefix(length);
        }
    }
    return output;
}

std::expected<Url, UrlError> parseUrl(std::string_view text) {
    const auto bad = [](std::string message) { return std::unexpected(UrlError{false, std::move(message)}); };
    const auto length = schemeLength(text);
    if (!length) return bad("Bad scheme");
    Url url;
    url.scheme = lowered(text.substr(0, *length));
    if (url.scheme != "http" && url.scheme != "https") {
        return std::unexpected(UrlError{true, fmt::format("Protocol \"{}\" not supported", url.scheme)});
    }
    std::string_view rest = text.substr(*length + 1);
    std::size_t slashes = 0;
    while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
    if (slashes < 1 || slashes > 3) return bad("Unsupported number of slashes following scheme");
    rest.remove_prefix(slashes);

    // The fragment goes before anything else is split, since it may contain '/', '?' or '@', and
    // it is not part of a request.
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        if (rest.substr(hash).find(' ') != std::string_view::npos) return bad("Bad fragment");
        rest = rest.substr(0, hash);
    }
    // Without a path or query the search gives npos, which the minimum turns into the whole rest.
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    url.authority = std::string(rest.substr(0, authorityEnd));
    std::string_view remainder = rest.substr(authorityEnd);

    std::string_view hostAndPort = url.authority;
    // The last '@' ends the user part, so "a@b@host" names host. The user part remains in
    // authority but does not enter host.
    if (const std::size_t at = hostAndPort.rfind('@'); at != std::string_view::npos) {
        if (hostAndPort.substr(0, at).find(' ') != std::string_view::npos) return bad("Bad user");
        hostAndPort.remove_prefix(at + 1);
    }
    std::string_view portText;
    bool hasPort = false;
    if (hostAndPort.starts_with('[')) {
        const std::size_t close = hostAndPort.find(']');
        if (close == std::string_view::npos || close == 1) return bad("Bad IPv6 address");
        const std::string_view literal = hostAndPort.substr(1, close - 1);
        // A literal is judged by its characters alone and needs a colon, so "[12.34]" is refused.
        // An empty "[]" was already caught by close == 1.
        const bool valid = std::all_of(literal.begin(), literal.end(), [](char c) {
            return hexValue(c) >= 0 || c == ':' || c == '.';
        });
        if (!valid || literal.find(':') == std::string_view::npos) return bad("Bad IPv6 address");
        url.host = std::string(literal);
        url.ipv6 = true;
        const std::string_view after = hostAndPort.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return bad("Bad IPv6 address");
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        std::string_view name = hostAndPort;
        // "ex.com:" sets hasPort with an empty portText, which keeps the scheme's default port.
        if (const std::size_t colon = hostAndPort.rfind(':'); colon != std::string_view::npos) {
            name = hostAndPort.substr(0, colon);
            hasPort = true;
            portText = hostAndPort.substr(colon + 1);
        }
        url.host = percentDecode(name);
        if (url.host.empty()) return bad("No host part in the URL");
        // Tested after decoding, so a delimiter written as an escape is found too: "a%2Fb" decodes
        // to "a/b" and is refused.
        if (url.host.find_first_of(" \r\n\t/:#?!@{}[]\\$'\"^`*<>=;,+&()%") != std::string::npos) {
            return bad("Bad hostname");
        }
    }
    url.port = url.scheme == "https" ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (hasPort && !portText.empty()) {
        // At most five digits reach std::stoi, so it cannot overflow; 65536 to 99999 convert and
        // then fail the range check.
        const bool digits = portText.size() <= 5 && std::all_of(portText.begin(), portText.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        const int port = digits ? std::stoi(std::string(portText)) : -1;
        if (port < 0 || port > 65535) return bad("Port number was not a decimal number between 0 and 65535");
        url.port = port;
    }

    const std::size_t question = remainder.find('?');
    // With no '?' the count is npos, and substr returns the whole remainder as the path.
    const std::string_view path = remainder.substr(0, question);
    if (path.find(' ') != std::string_view::npos) return bad("Bad path");
    url.path = path.empty() ? std::string("/") : removeDotSegments(path);
    if (url.path.empty()) url.path = "/";
    if (question != std::string_view::npos) {
        const std::string_view query = remainder.substr(question + 1);
        if (query.find(' ') != std::string_view::npos) return bad("Bad query");
        url.query = std::string(query);
    }
    return url;
}

// The absolute form of a Location value relative to the URL that answered with it.
std::string resolveReference(const Url& base, std::string_view reference) {
    reference = reference.substr(0, reference.find('#'));
    if (schemeLength(reference)) return std::string(reference);
    std::string authority = base.authority;
    const bool ownAuthority = reference.starts_with("//");
    if (ownAuthority) {
        // The search starts at 2 to pass the two slashes that introduce the authority.
        const std::size_t end = std::min(reference.find_first_of("/?", 2), reference.size());
        authority = std::string(reference.substr(2, end - 2));
        reference.remove_prefix(end);
    }
    const std::size_t question = reference.find('?');
    const std::string_view path = reference.substr(0, question);
    std::optional<std::string> query;
    if (question != std::string_view::npos) query = std::string(reference.substr(question + 1));

    std::string resolved;
    if (ownAuthority || path.starts_with('/')) {
        resolved = removeDotSegments(path);
    } else if (path.empty()) {
        resolved = base.path;
        // An empty path keeps the base's query only when the reference brings none of its own.
        if (!query) query = base.query;
    } else {
        // Everything after the base path's last slash is replaced: "/a/b" and "c" give "/a/" +
        // "c". parseUrl leaves a path that starts with a slash, so rfind finds one.
        resolved = removeDotSegments(base.path.substr(0, base.path.rfind('/') + 1) + std::string(path));
    }
    std::string out = base.scheme + "://" + authority + resolved;
    if (query) out += "?" + *query;
    return out;
}

// ---- WinHTTP ----

struct HandleCloser {
    void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// What the status callback learns about one request.
struct Exchange {
    // Certificate problem bits, gathered by onStatus while the request is sent and read by
    // describe if it fails; 0 when none was reported.
    DWORD secureFailure = 0;
};

// context is the address of the Exchange that belongs to the request. The bits are combined with
// OR, so several notifications for one request add up.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && information != nullptr &&
        length >= sizeof(DWORD)) {
        reinterpret_cast<Exchange*>(context)->secureFailure |= *static_cast<const DWORD*>(information);
    }
}

std::optional<std::wstring> queryHeader(HINTERNET request, DWORD info) {
    // The first call passes no buffer and is expected to fail with the needed size in bytes. Any
    // other error, such as an absent header, gives nullopt.
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                          WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    // One character more than the reported size leaves room for a terminator.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    // On success size holds the bytes written without the terminator, so this drops the spare
    // characters.
    value.resize(size / sizeof(wchar_t));
    return value;
}

// Brings header values into a form fit for comparison: " GZip " becomes "gzip", and a value of
// blanks alone becomes empty.
std::string trimmedLower(std::wstring_view text) {
    std::string narrow = lowered(base::windows::fromUtf16(text));
    const std::size_t first = narrow.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return narrow.substr(first, narrow.find_last_not_of(" \t") - first + 1);
}

// Undoes gzip as the body arrives, so the size limit applies to what it unpacks to.
class Gunzip {
public:
    Gunzip() = default;
    // zlib's internal state points back at its z_stream, so a copied or moved stream would not
    // work.
    Gunzip(const Gunzip&) = delete;
    Gunzip& operator=(const Gunzip&) = delete;
    ~Gunzip() {
        if (initialised_) inflateEnd(&stream_);
    }

    // Unpacks `data` onto `out`; false with `error` set on corrupt data, or when `out` would pass `limit`.
    bool feed(std::string_view data, std::string& out, std::size_t limit, bool& oversize, std::string& error) {
        // The decoder is set up with the first data, so complete() holds for a body without a
        // single byte.
        if (!initialised_) {
            // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of
            // its own format.
            if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
                error = "couldn't initialise the gzip decoder";
                return false;
            }
            initialised_ = true;
        }
        // next_in is not a pointer to const in zlib's default declaration, but inflate only reads
        // through it.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream_.avail_in = static_cast<uInt>(data.size());
        char buffer[16384];
        // Runs on while input remains, and also without input inside a member, because inflate may
        // still hold output that did not fit the last buffer. The breaks below end it when more
        // input is needed.
        while (stream_.avail_in > 0 || !finished_) {
            if (finished_) {
                // Another member follows.
                if (inflateReset(&stream_) != Z_OK) return fail("gzip: invalid header", error);
                finished_ = false;
            }
            stream_.next_out = reinterpret_cast<Bytef*>(buffer);
            stream_.avail_out = sizeof buffer;
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t produced = sizeof buffer - stream_.avail_out;
            // out never exceeds limit, so the subtraction cannot wrap. At most one buffer of 16384
            // bytes is unpacked beyond the limit before this stops a small body that expands
            // enormously.
            if (produced > limit - out.size()) {
                oversize = true;
                return false;
            }
            out.append(buffer, produced);
            if (rc == Z_STREAM_END) {
                finished_ = true;
                continue;
            }
            // Both cases mean the decoder wants the next chunk: it made no progress, or it used up
            // the input with output space to spare. When the buffer is exactly full the loop goes
            // round again.
            if (rc == Z_BUF_ERROR || (rc == Z_OK && stream_.avail_in == 0 && stream_.avail_out != 0)) break;
            if (rc != Z_OK) {
                const std::string_view message = stream_.msg != nullptr ? stream_.msg : "invalid data";
                if (message == "incorrect data check") return fail("gzip: invalid checksum", error);
                return fail("gzip: " + std::string(message), error);
            }
        }
        return true;
    }

    // False when the body ended inside a member.
    bool complete() const { return !initialised_ || finished_; }

private:
    static bool fail(std::string text, std::string& error) {
        error = std::move(text);
        return false;
    }

    z_stream stream_{};
    bool initialised_ = false;
    // The last member has ended; further input starts a new one, and the end of the body is
    // acceptable here.
    bool finished_ = false;
};

// One session for every download of the process with the same User-Agent: WinHTTP keeps its connections open
// between requests and hands them to the next request for the same server, from any thread.
std::expected<HINTERNET, std::string> sharedSession(std::string_view userAgent) {
    struct Session {
        std::wstring agent;
        HINTERNET handle;
    };
    static std::mutex mutex;
    static std::vector<Session>* sessions = new std::vector<Session>;  // kept until the process ends
    auto agent = base::windows::toUtf16(userAgent);
    if (!agent) return std::unexpected(fmt::format("invalid User-Agent ({})", agent.error()));
    // Held over both the search and the opening, so two threads with the same new User-Agent do
    // not open a session each.
    std::lock_guard lock(mutex);
    for (const Session& session : *sessions) {
        if (session.agent == *agent) return session.handle;
    }
    // The user's proxy setting, automatic configuration included; systems before Windows 8.1 refuse that and get
    // WinHTTP's own setting.
    HINTERNET handle = ::WinHttpOpen(agent->c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0);
    // The error text is taken only after this second attempt, so it describes the fallback's
    // failure and not the first refusal.
    if (handle == nullptr) {
        handle = ::WinHttpOpen(agent->c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (handle == nullptr) return std::unexpected(base::windows::lastErrorText());
    sessions->push_back({std::move(*agent), handle});
    return handle;
}

class Transfer {
public:
    Transfer(std::string_view userAgent, const HttpLimits& limits)
        : userAgent_(userAgent), limits_(limits), start_(Clock::now()), deadline_(start_ + limits.totalTimeout) {}

    // Sends one request per round until an answer is not a followed redirect. start_ and deadline_
    // are set once in the constructor, so all rounds draw on the same total time.
    HttpOutcome run(Url url) {
        auto session = sharedSession(userAgent_);
        if (!session) return failure(Stage::Perform, session.error());
        session_ = *session;

        for (int redirects = 0;; ++redirects) {
            // Fresh in each round; if exchange leaves it empty, the outcome is final, whether
            // success or failure.
            std::optional<std::string> location;
            HttpOutcome outcome = exchange(url, location);
            if (!location) return outcome;
            // With a maximum of 2, the rounds with redirects 0 and 1 may follow a Location, and a
            // third redirect fails. A negative maximum sets no bound.
            if (limits_.maximumRedirects >= 0 && redirects >= limits_.maximumRedirects) {
                return failure(Stage::Perform,
                               fmt::format("Maximum ({}) redirects followed", limits_.maximumRedirects));
            }
            // parseUrl does not look for control characters, so the target gets the same test here
            // that httpGet gives the first URL.
            if (hasControlCharacter(*location)) {
                return failure(Stage::Perform, "invalid control character in redirect location");
            }
            // Servers may send raw spaces or UTF-8 in Location; escaping turns them into a form
            // that parseUrl accepts. A host escaped this way is decoded again there.
            auto next = parseUrl(escapeForTarget(resolveReference(url, *location), true));
            if (!next && next.error().unsupportedScheme) return failure(Stage::Perform, next.error().text);
            if (!next) {
                return failure(Stage::Perform, fmt::format("malformed redirect location ({})", next.error().text));
            }
            url = std::move(*next);
        }
    }

private:
    enum class Phase { Connect, Response, Body };

    long long elapsedMs() const {
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start_).count();
    }

    // The wait allowed for one blocking call: `window` cut short by the total limit.
    DWORD waitFor(milliseconds window) {
        const auto remaining = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
        // Remembers which limit set the wait, so describe can name the right one after a time-out.
        // With a window of 10 seconds and 4 left in total, the wait is 4000 ms and this is true.
        cutByTotal_ = remaining <= window;
        // A remainder of zero or less becomes 1 ms, because WinHTTP takes a time-out of 0 as no
        // limit at all.
        const long long ms = std::clamp<long long>(std::min(window, remaining).count(), 1, INT_MAX);
        return static_cast<DWORD>(ms);
    }

    milliseconds lowSpeedWindow() const { return std::chrono::duration_cast<milliseconds>(limits_.lowSpeedTime); }

    std::string totalTimeoutText() const {
        return fmt::format("Operation timed out after {} milliseconds with {} bytes received", elapsedMs(),
                           received_);
    }

    std::string tooSlowText() const {
        return fmt::format("Operation too slow. Less than {} bytes/sec transferred the last {} seconds",
                           limits_.lowSpeedBytesPerSecond, limits_.lowSpeedTime.count());
    }

    // Turns an error code into text, most specific cause first: time-outs, name lookup,
    // connection, then certificates. It reads cutByTotal_, so it must run before another waitFor
    // changes that.
    std::string describe(DWORD code, Phase phase, const Url& url, const Exchange& exchange) const {
        const std::string system = base::windows::systemErrorText(code);
        // Wine reports a time-out in the socket's words.
        if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) {
            // Tested before the phase, since the total limit can run out during any of them.
            if (cutByTotal_) return totalTimeoutText();
            if (phase == Phase::Connect) return fmt::format("Connection timed out after {} milliseconds", elapsedMs());
            return tooSlowText();
        }
        if (code == ERROR_WINHTTP_NAME_NOT_RESOLVED) {
            return fmt::format("Could not resolve host: {} ({})", url.host, system);
        }
        if (code == ERROR_WINHTTP_CANNOT_CONNECT) {
            return fmt::format("Failed to connect to {} port {} after {} ms: {}", url.host, url.port, elapsedMs(),
                               system);
        }
        std::string problems;
        const auto add = [&](bool present, std::string_view problem) {
            if (!present) return;
            if (!problems.empty()) problems += ", ";
            problems += problem;
        };
        const DWORD flags = exchange.secureFailure;
        // Each problem is recognised by either its callback bit or its error code, since the code
        // may be only the general secure failure. Several are joined, as in "certificate issuer is
        // not trusted, certificate is invalid".
        add((flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) || code == ERROR_WINHTTP_SECURE_INVALID_CA,
            "certificate issuer is not trusted");
        add((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) || code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID,
            "certificate does not match the host name");
        add((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) || code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID,
            "certificate has expired or is not yet valid");
        add((flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) || code == ERROR_WINHTTP_SECURE_INVALID_CERT,
            "certificate is invalid");
        add((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) || code == ERROR_WINHTTP_SECURE_CERT_REVOKED,
            "certificate has been revoked");
        add((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) || code == ERROR_WINHTTP_SECURE_CERT_REV_FAILED,
            "certificate revocation check failed");
        add((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE) || code == ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE,
            "certificate is not meant for servers");
        if (!problems.empty()) return fmt::format("SSL certificate problem: {} ({})", problems, system);
        // Reached when neither the bits nor the code named a certificate problem, as when the
        // handshake itself fails.
        if (code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR) {
            return fmt::format("SSL connect error ({})", system);
        }
        return system;
    }

    // One request. A followed redirect leaves its target in `location`.
    HttpOutcome exchange(const Url& url, std::optional<std::string>& location) {
        // Tested before each request, so a cancellation or the deadline also stops a redirect
        // chain between two hops.
        if (downloadsCancelled()) return failure(Stage::Perform, downloadsCancelledText);
        if (Clock::now() >= deadline_) return failure(Stage::Perform, totalTimeoutText());
        std::wstring host;
        if (url.ipv6) {
            // parseUrl let only hex digits, colons and dots into the literal, so widening it byte
            // by byte is exact.
            host = L"[" + std::wstring(url.host.begin(), url.host.end()) + L"]";
        } else {
            auto wide = base::windows::toUtf16(url.host);
            if (!wide) return failure(Stage::Perform, fmt::format("Failed to convert {} to ACE", url.host));
            host = std::move(*wide);
            if (std::any_of(host.begin(), host.end(), [](wchar_t c) { return c >= 0x80; })) {
                wchar_t ascii[256];
                // Converts an international name to its ASCII form. The length passed leaves out
                // the terminator, so the output has none either and must be taken by the returned
                // length.
                const int length = ::IdnToAscii(0, host.c_str(), static_cast<int>(host.size()), ascii, 256);
                if (length <= 0) {
                    return failure(Stage::Perform,
                                   fmt::format("Failed to convert {} to ACE ({})", url.host,
                                               base::windows::lastErrorText()));
                }
                host.assign(ascii, static_cast<std::size_t>(length));
            }
        }
        if (url.port == 0) {
            // WinHTTP would read port 0 as the scheme's default port.
            return failure(Stage::Perform, fmt::format("Failed to connect to {} port 0", url.host));
        }
        std::string target = url.path;
        // An empty query is dropped together with its '?': "/a?" is requested as "/a".
        if (url.query && !url.query->empty()) target += "?" + *url.query;
        // After this the target is plain ASCII, which makes the byte-by-byte widening below exact.
        const std::string escaped = escapeForTarget(target, false);
        const std::wstring object(escaped.begin(), escaped.end());

        Handle connection(::WinHttpConnect(session_, host.c_str(), static_cast<INTERNET_PORT>(url.port), 0));
        if (!connection) return failure(Stage::Perform, base::windows::lastErrorText());
        // The target is already escaped, so WinHTTP is told not to escape the path or query again.
        const DWORD flags = (url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                            WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
        // Declared after connection, so the request handle is closed before the connection it
        // belongs to.
        Handle request(::WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
        if (!request) return failure(Stage::Perform, base::windows::lastErrorText());
        HINTERNET handle = request.get();

        Exchange exchange;
        // Redirects are left to run, and cookies must not pass from one download to another
        // through the shared session.
        DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
        ::WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
        // The high level keeps WinHTTP from answering a server with the user's own Windows
        // credentials.
        DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
        ::WinHttpSetOption(handle, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
        // onStatus receives this address, so exchange has to stay in place while the request is
        // sent and answered.
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&exchange);
        ::WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
        ::WinHttpSetStatusCallback(handle, onStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

        const DWORD connectWait = waitFor(std::chrono::duration_cast<milliseconds>(limits_.connectTimeout));
        // Saved because the next waitFor overwrites cutByTotal_, while sending is subject to both
        // waits.
        const bool connectCut = cutByTotal_;
        DWORD transferWait = waitFor(lowSpeedWindow());
        cutByTotal_ = cutByTotal_ || connectCut;
        ::WinHttpSetTimeouts(handle, static_cast<int>(connectWait), static_cast<int>(connectWait),
                             static_cast<int>(transferWait), static_cast<int>(transferWait));
        ::WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &transferWait, sizeof transferWait);
        // Offering gzip by hand leaves WinHTTP's own decoding off, so readBody sees the bytes as
        // sent and can hold the unpacked size to the limit. A length of -1 means the header text
        // is null-terminated.
        if (!::WinHttpSendRequest(handle, L"Accept-Encoding: gzip", static_cast<DWORD>(-1L),
                                  WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
            // Read at once, before another call can replace the thread's last error.
            const DWORD code = ::GetLastError();
            return failure(Stage::Perform, describe(code, Phase::Connect, url, exchange));
        }
        // Computed anew, since connecting and sending have used up part of the total time.
        DWORD wait = waitFor(lowSpeedWindow());
        ::WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
        ::WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
        if (!::WinHttpReceiveResponse(handle, nullptr)) {
            const DWORD code = ::GetLastError();
            return failure(Stage::Perform, describe(code, Phase::Response, url, exchange));
        }

        DWORD status = 0;
        DWORD size = sizeof status;
        ::WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            // A redirect status without a usable Location falls through and is returned as an
            // ordinary response with its body.
            if (auto value = queryHeader(handle, WINHTTP_QUERY_LOCATION); value && !value->empty()) {
                location = base::windows::fromUtf16(*value);
                // The empty outcome is not looked at; run acts on location alone.
                return {};
            }
        }
        HttpOutcome outcome = readBody(handle, url, exchange);
        // Set on failures as well, so a body that could not be read still comes with its status
        // code.
        outcome.status = static_cast<int>(status);
        return outcome;
    }

    HttpOutcome readBody(HINTERNET request, const Url& url, const Exchange& exchange) {
        const auto encoding = queryHeader(request, WINHTTP_QUERY_CONTENT_ENCODING);
        const std::string coding = encoding ? trimmedLower(*encoding) : std::string();
        // "x-gzip" is an old name for the same coding. A body in any other coding is passed on as
        // received.
        const bool gzip = coding == "gzip" || coding == "x-gzip";
        // A body cut short by a closed connection must not pass for a whole one.
        std::optional<std::uint64_t> expected;
        const auto transferEncoding = queryHeader(request, WINHTTP_QUERY_TRANSFER_ENCODING);
        // With chunked transfer the length header does not apply, so expected stays empty and the
        // size is not compared.
        if (!transferEncoding || trimmedLower(*transferEncoding) == "identity") {
            if (const auto length = queryHeader(request, WINHTTP_QUERY_CONTENT_LENGTH)) {
                const std::string digits = trimmedLower(*length);
                // Up to 19 digits fit into 64 unsigned bits, so std::stoull cannot overflow; a
                // longer or malformed value is ignored.
                if (!digits.empty() && digits.size() < 20 &&
                    std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                    expected = std::stoull(digits);
                }
            }
        }

        const std::size_t limit = limits_.maximumBodySize;
        const std::string oversizeText = fmt::format("response body exceeds {} bytes", limit);
        HttpOutcome outcome;
        Gunzip gunzip;
        std::string chunk;
        auto windowStart = Clock::now();
        std::uint64_t windowBytes = 0;
        // The bytes a full window must bring: 1024 bytes a second over 10 seconds make 10240.
        // Negative settings count as 0, which turns the test off because no count is below 0.
        const auto slowest = static_cast<std::uint64_t>(std::max(0L, limits_.lowSpeedBytesPerSecond)) *
                             static_cast<std::uint64_t>(std::max<long long>(0, limits_.lowSpeedTime.count()));
        for (;;) {
            // Looked at once per chunk, so a cancellation takes effect when the blocking call
            // under way returns.
            if (downloadsCancelled()) return failure(Stage::Copy, downloadsCancelledText);
            if (Clock::now() >= deadline_) return failure(Stage::Copy, totalTimeoutText());
            // Renewed for each chunk, so the wait shrinks as the deadline approaches.
            DWORD wait = waitFor(lowSpeedWindow());
            ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
            DWORD available = 0;
            if (!::WinHttpQueryDataAvailable(request, &available)) {
                const DWORD code = ::GetLastError();
                return failure(Stage::Copy, describe(code, Phase::Body, url, exchange));
            }
            // No data available after a successful call marks the end of the body; whether it came
            // whole is judged after the loop.
            if (available == 0) break;
            // Reads at most 64 KiB at a time, so the buffer stays small however much has arrived.
            chunk.resize(std::min<DWORD>(available, 65536));
            DWORD read = 0;
            if (!::WinHttpReadData(request, chunk.data(), static_cast<DWORD>(chunk.size()), &read)) {
                const DWORD code = ::GetLastError();
                return failure(Stage::Copy, describe(code, Phase::Body, url, exchange));
            }
            if (read == 0) break;
            received_ += read;
            windowBytes += read;

            const std::string_view data(chunk.data(), read);
            if (gzip) {
                bool oversize = false;
                std::string error;
                // oversize separates a body that unpacks beyond the limit from corrupt data, as
                // feed returns false for both.
                if (!gunzip.feed(data, outcome.body, limit, oversize, error)) {
                    if (oversize) return failure(Stage::Copy, oversizeText);
                    return failure(Stage::Copy, "Error while processing content unencoding: " + error);
                }
            } else {
                // The body never exceeds limit, so the subtraction cannot wrap; a body of exactly
                // limit bytes is accepted.
                if (data.size() > limit - outcome.body.size()) return failure(Stage::Copy, oversizeText);
                outcome.body.append(data);
            }

            const auto now = Clock::now();
            // Catches a server that sends just enough to keep each single wait from timing out.
            // With a minimum of 10240, a window that brought 9000 bytes fails; otherwise counting
            // starts again from zero.
            if (now - windowStart >= limits_.lowSpeedTime) {
                if (windowBytes < slowest) return failure(Stage::Copy, tooSlowText());
                windowStart = now;
                windowBytes = 0;
            }
        }
        // Compares bytes as sent, before unpacking, because that is what Content-Length counts:
        // 700 received of 1000 announced leaves 300.
        if (expected && received_ < *expected) {
            return failure(Stage::Copy,
                           fmt::format("transfer closed with {} bytes remaining to read", *expected - received_));
        }
        // Needed besides the length test, since a chunked or unannounced body gives no length to
        // compare with.
        if (gzip && !gunzip.complete()) {
            return failure(Stage::Copy, "Error while processing content unencoding: unexpected EOF");
        }
        return outcome;
    }

    // A view of the caller's text, so a Transfer must not outlive the httpGet call that made it.
    std::string_view userAgent_;
    HttpLimits limits_;
    Clock::time_point start_;
    // Has to stay declared after start_: members are initialised in declaration order, and this
    // one is computed from start_.
    Clock::time_point deadline_;
    HINTERNET session_ = nullptr;  // shared; never closed here
    bool cutByTotal_ = false;        // the last wait was shortened by the total limit
    std::uint64_t received_ = 0;     // body bytes of the current response, as sent
};

}  // namespace

HttpOutcome httpGet(const std::string& url, std::string_view userAgent, const HttpLimits& limits) {
    // Comes before parsing, since parseUrl would let a control character in the path or query
    // through to the request.
    if (hasControlCharacter(url)) return failure(Stage::Request, "invalid control character in URL");
    auto parsed = parseUrl(url);
    if (!parsed) {
        // A well-formed URL of another scheme fails when sent, not when made.
        return failure(parsed.error().unsupportedScheme ? Stage::Perform : Stage::Request, parsed.error().text);
    }
    Transfer transfer(userAgent, limits);
    return transfer.run(std::move(*parsed));
}

}  // namespace webresource
