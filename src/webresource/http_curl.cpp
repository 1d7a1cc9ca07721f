// The HTTP client on libcurl. Transfers borrow handles from a pool: a handle keeps its open connections
// between transfers, so the next download from the same host goes over one of them.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "webresource/http.hpp"

namespace webresource {
namespace {

// The static local runs curl_global_init once, even when several threads start their first
// download together. A failure is remembered, so later downloads fail without a new attempt.
bool initialised() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// State of one httpGet call, reached by the callbacks through their user pointer. body never grows
// past limit, which the subtraction in onBody relies on.
struct Transfer {
    CURL* curl = nullptr;
    std::size_t limit = 0;
    std::string body;
    bool oversize = false;
    bool sawLocation = false;
    bool finalHeaders = false;  // the headers of the response whose body is wanted are complete
};

// Header names are case-insensitive, so "Location:" and "location:" must both match; only ASCII
// letters are folded.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// curl passes one header line per call, for each response of a redirect chain. A status line
// starts a new response and resets both flags; the blank line ends the headers and decides. A 302
// with Location is a hop, while a 302 without it, a 200 or a 404 is final; an interim 100 is not.
// httpGet uses the answer to tell Stage::Copy from Stage::Perform.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer->sawLocation = false;
        transfer->finalHeaders = false;
    } else if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &code);
        const bool redirect =
            (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) && transfer->sawLocation;
        transfer->finalHeaders = code >= 200 && !redirect;
    } else if (startsWithNoCase(line, "location:")) {
        transfer->sawLocation = true;
    }
    return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Subtracting instead of adding avoids overflow: with a limit of 100 and 90 bytes held, a
    // chunk of 10 fits and one of 11 ends the transfer. curl has already unpacked the chunk, so
    // the limit applies to the decoded size.
    if (length > transfer->limit - transfer->body.size()) {
        transfer->oversize = true;
        return 0;  // makes curl fail the transfer
    }
    transfer->body.append(data, length);
    return length;
}

// Called by curl during a transfer, at least once a second even while nothing arrives.
int onProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return downloadsCancelled() ? 1 : 0; }

HttpOutcome failure(HttpOutcome::Stage stage, std::string error) {
    HttpOutcome outcome;
    outcome.stage = stage;
    outcome.error = std::move(error);
    return outcome;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Idle transfer handles with their live connections, DNS entries and TLS sessions; at most a few are kept.
class HandlePool {
public:
    static constexpr std::size_t kept = 16;

    // An idle handle, or a new one; null when libcurl cannot make one.
    CURL* take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                // The handle returned last is taken first, since its connections have been idle
                // for the shortest time.
                CURL* handle = idle_.back();
                idle_.pop_back();
                return handle;
            }
        }
        return curl_easy_init();
    }

    // Back to the pool with its options cleared (its connections stay open); beyond the limit it is closed.
    void give(CURL* handle) {
        // Must come before the handle is pooled, because its options still point at objects of the
        // finished httpGet call, such as the header list and the error buffer.
        curl_easy_reset(handle);
        {
            std::lock_guard lock(mutex_);
            if (idle_.size() < kept) {
                idle_.push_back(handle);
                return;
            }
        }
        // Done outside the lock, so closing connections does not hold up other threads that want a
        // handle.
        curl_easy_cleanup(handle);
    }

private:
    std::mutex mutex_;
    std::vector<CURL*> idle_;
};

// Lives as long as the process: downloads may still run on other threads while it ends.
HandlePool& handlePool() {
    static HandlePool* pool = new HandlePool;
    return *pool;
}

// A handle borrowed for one transfer.
struct Borrowed {
    CURL* handle = handlePool().take();
    ~Borrowed() {
        if (handle != nullptr) handlePool().give(handle);
    }
};

}  // namespace

HttpOutcome httpGet(const std::string& url, std::string_view userAgent, const HttpLimits& limits) {
    using Stage = HttpOutcome::Stage;
    for (const char c : url) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below
        // 0x20 without the cast.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return failure(Stage::Request, "invalid control character in URL");
        }
    }
    std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
    if (!parsed) return failure(Stage::Request, "out of memory");
    if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK) {
        return failure(Stage::Request, curl_url_strerror(code));
    }

    if (downloadsCancelled()) return failure(Stage::Perform, downloadsCancelledText);
    if (!initialised()) return failure(Stage::Perform, "couldn't initialise libcurl");
    const Borrowed curl;
    if (curl.handle == nullptr) return failure(Stage::Perform, "couldn't create a transfer");

    std::unique_ptr<curl_slist, CurlDeleter> headers;
    // A header name with nothing after the colon makes curl leave out the Accept header it would
    // otherwise add.
    for (const std::string& header : {"User-Agent: " + std::string(userAgent), std::string("Accept:")}) {
        // On failure the old list is untouched and headers still owns it. On success the returned
        // head includes the old nodes, so the old pointer is released rather than freed.
        curl_slist* extended = curl_slist_append(headers.get(), header.c_str());
        if (extended == nullptr) return failure(Stage::Perform, "out of memory");
        headers.release();
        headers.reset(extended);
    }

    Transfer transfer;
    transfer.curl = curl.handle;
    transfer.limit = limits.maximumBodySize;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CURL* handle = curl.handle;
    curl_easy_setopt(handle, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // The first list covers the given URL and the second the redirect targets, so a server cannot
    // redirect the transfer to another protocol such as file.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(limits.maximumRedirects));
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which do not suit a program with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(limits.totalTimeout).count()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    // Progress calls are off by default; without this line onProgress would not run and
    // cancelDownloads could not end a transfer under way.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(handle);
    // An HTTP error such as 404 also arrives here as CURLE_OK, and the caller learns of it from
    // status.
    if (code == CURLE_OK) {
        HttpOutcome outcome;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        outcome.status = static_cast<int>(status);
        outcome.body = std::move(transfer.body);
        return outcome;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) return failure(Stage::Perform, downloadsCancelledText);
    // A chunk refused by onBody comes back as a general write error, so the flag supplies the real
    // cause.
    if (transfer.oversize) {
        return failure(Stage::Copy, "response body exceeds " + std::to_string(limits.maximumBodySize) + " bytes");
    }
    // curl fills the buffer only when it has details to give; otherwise the general text of the
    // code is used.
    std::string error = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    const bool responded = transfer.finalHeaders || !transfer.body.empty();
    return failure(responded ? Stage::Copy : Stage::Perform, std::move(error));
}

}  // namespace webresource
