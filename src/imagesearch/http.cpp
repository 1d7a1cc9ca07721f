/*
 * Gives the search backends their downloads and the small text checks they share. download passes
 * straight through, while downloadAnswer limits the total time and accepts status 200 alone.
 * ServiceAddress keeps its URL behind a mutex, because one thread may set it while search tasks
 * read it.
 */
#include "imagesearch/http.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "webresource/http.hpp"
#include "webresource/remotestore.hpp"

namespace imagesearch {

base::Result<std::string> download(const std::string& url) { return webresource::download(url); }

base::Result<std::string> downloadAnswer(const std::string& url) {
    webresource::HttpLimits limits = webresource::httpLimits();
    // The shorter time wins: a configured limit below 10 seconds stays, a longer one is cut to 10.
    limits.totalTimeout = std::min<std::chrono::seconds>(limits.totalTimeout, backendTimeLimit);
    auto response = webresource::downloadResponse(url, limits);
    if (!response) return std::unexpected(std::move(response.error()));
    if (response->status != 200) return base::fail("the service answered with status {}", response->status);
    return std::move(response->body);
}

std::string ServiceAddress::get() const {
    std::lock_guard lock(mutex_);
    return url_;
}

void ServiceAddress::set(std::string url) {
    std::lock_guard lock(mutex_);
    url_ = url.empty() ? builtIn_ : std::move(url);
}

bool isPictureURL(std::string_view text) {
    constexpr std::size_t maximumLength = 2048;
    if (text.size() > maximumLength) return false;
    std::size_t schemeEnd = 0;
    if (text.size() > 7 && base::equalsNoCase(text.substr(0, 7), "http://")) schemeEnd = 7;
    else if (text.size() > 8 && base::equalsNoCase(text.substr(0, 8), "https://")) schemeEnd = 8;
    else return false;
    if (text[schemeEnd] == '/') return false;  // no host
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

std::string_view withoutBoxArt(std::string_view query) {
    constexpr std::string_view suffix = " box art";
    // The size test keeps the subtraction from wrapping around. "Doom Box Art" becomes "Doom", and
    // a query of just " box art" becomes empty.
    if (query.size() >= suffix.size() && base::equalsNoCase(query.substr(query.size() - suffix.size()), suffix)) {
        query.remove_suffix(suffix.size());
    }
    return query;
}

}  // namespace imagesearch
