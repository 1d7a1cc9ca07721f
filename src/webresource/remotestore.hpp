#pragma once
// Pictures on the web, named by the text form of their perceptual hash.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "bitmap/compare.hpp"
#include "webresource/http.hpp"

namespace webresource {

// The "User-Agent" of every download.
inline constexpr std::string_view userAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/43.0.2357.134 Safari/537.36";

// One GET; the body of any response, whatever its status.
base::Result<std::string> download(const std::string& url);

struct Response {
    int status = 0;
    std::string body;
};

// The same GET with the given limits, and the response's status.
base::Result<Response> downloadResponse(const std::string& url, const HttpLimits& limits);

// "%016x%016x" of the two words.
std::string encodeID(const bitmap::Hash& hash);
// Exactly 32 hexadecimal digits (either case).
std::optional<bitmap::Hash> decodeID(std::string_view id);

struct RemoteContent {
    std::string id;
    std::string content;
};

struct IdentifiedContent {
    std::string id;
    bitmap::Hash hash;
    std::string content;
};

class RemoteStore {
public:
    explicit RemoteStore(std::map<std::string, std::string> imageURLs) : imageURLs(std::move(imageURLs)) {}

    // Downloads and identifies the picture at `url`.
    base::Result<RemoteContent> GetID(const std::string& url);
    // Downloads the picture that `id` names and checks that it is similar enough.
    base::Result<std::string> Fetch(const std::string& id);

    base::Result<IdentifiedContent> identify(const std::string& url);

private:
    std::optional<std::string> urlFor(const std::string& id);

    std::mutex imageURLsMutex;  // guards imageURLs only; never held across a download
    std::map<std::string, std::string> imageURLs;
};

std::shared_ptr<RemoteStore> NewRemoteStore(std::map<std::string, std::string> imageURLs);

}  // namespace webresource
