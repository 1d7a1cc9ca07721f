#pragma once
// Downloads for the search backends: the same GET as picture downloads.

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace imagesearch {

// How long a search waits for each backend.
inline constexpr std::chrono::seconds backendTimeLimit{10};

base::Result<std::string> download(const std::string& url);

// A JSON service's answer: the same GET, cut at the backend time limit; a status other than 200 fails.
base::Result<std::string> downloadAnswer(const std::string& url);

// Scheme and host of a search service; tests point it at a local server, and "" restores the built-in one.
class ServiceAddress {
public:
    explicit ServiceAddress(std::string_view host) : builtIn_("https://" + std::string(host)), url_(builtIn_) {}
    std::string get() const;
    void set(std::string url);

private:
    const std::string builtIn_;
    mutable std::mutex mutex_;
    std::string url_;
};

// An http or https URL of at most 2,048 bytes, without spaces or control characters.
bool isPictureURL(std::string_view text);

// The query without a trailing " box art" in any letter case, which the panel appends to a game's name.
std::string_view withoutBoxArt(std::string_view query);

}  // namespace imagesearch
