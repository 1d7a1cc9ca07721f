#pragma once
// The HTTP client behind downloads: one GET, redirects followed, certificates verified, gzip undone.
// One implementation file per platform.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace webresource {

// Bounds that keep a stalled or endless server from holding the caller.
struct HttpLimits {
    std::chrono::milliseconds connectTimeout{5'000};
    // A transfer slower than lowSpeedBytesPerSecond for lowSpeedTime is cut off: by default one that receives
    // nothing for 10 seconds, waiting for the response included.
    long lowSpeedBytesPerSecond = 1;
    std::chrono::seconds lowSpeedTime{10};
    std::chrono::seconds totalTimeout{600};
    std::size_t maximumBodySize = 64 * 1024 * 1024;
    int maximumRedirects = 10;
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
