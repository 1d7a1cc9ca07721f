#pragma once
// The HTTP client behind downloads: one GET, redirects followed, certificates verified, gzip undone.
// One implementation file per platform.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/limits.hpp"

namespace webresource {

// Bounds that keep a stalled, slow or endless server from holding the caller (base/limits.hpp).
struct HttpLimits {
    std::chrono::milliseconds connectTimeout{base::limits::connectTime};
    // A transfer slower than lowSpeedBytesPerSecond for lowSpeedTime is cut off, waiting for the response
    // included: by default one below 1 KiB a second over 10 seconds.
    long lowSpeedBytesPerSecond = base::limits::downloadRate;
    std::chrono::seconds lowSpeedTime{base::limits::downloadSlowTime};
    // The whole transfer, redirects included.
    std::chrono::seconds totalTimeout{base::limits::downloadTime};
    std::size_t maximumBodySize = base::limits::downloadBytes;
    int maximumRedirects = base::limits::downloadRedirects;
};

// The limits every download uses.
HttpLimits httpLimits();
// Tests shorten the windows and the body limit with this.
void setHttpLimitsForTesting(const HttpLimits& limits);

struct HttpOutcome {
    enum class Stage {
        Done,     // the whole body arrived
        Request,  // the request could not be made (a malformed URL)
        Perform,  // no response arrived (connection, TLS, redirects, time-out before the response)
        Copy,     // the response arrived but its body could not be read whole
    };
    Stage stage = Stage::Done;
    std::string error;  // the cause, when stage is not Done
    int status = 0;     // the final response's status code, when one arrived
    std::string body;
};

// Ends the downloads under way as soon as they can be ended, and fails every later one at once, until
// allowDownloads: the run is ending. A transfer that ends so reports downloadsCancelledText.
void cancelDownloads();
void allowDownloads();
bool downloadsCancelled();
inline constexpr const char* downloadsCancelledText = "downloads cancelled: the program is ending";

// GET `url` with a "User-Agent" header of `userAgent`. The response status is not examined.
HttpOutcome httpGet(const std::string& url, std::string_view userAgent, const HttpLimits& limits);

}  // namespace webresource
