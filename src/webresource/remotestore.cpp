#include "webresource/remotestore.hpp"

#include "bitmap/codec.hpp"
#include "webresource/http.hpp"

namespace webresource {
namespace {

// The least similarity at which a download still counts as the expected picture.
constexpr int minimumSimilarity = 90;

std::optional<std::uint64_t> parseHexWord(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace

base::Result<std::string> download(const std::string& url) {
    auto response = downloadResponse(url, httpLimits());
    if (!response) return std::unexpected(std::move(response.error()));
    return std::move(response->body);
}

base::Result<Response> downloadResponse(const std::string& url, const HttpLimits& limits) {
    HttpOutcome outcome = httpGet(url, userAgent, limits);
    switch (outcome.stage) {
        case HttpOutcome::Stage::Done: return Response{outcome.status, std::move(outcome.body)};
        case HttpOutcome::Stage::Request: return base::fail("download couldn't create request ({})", outcome.error);
        case HttpOutcome::Stage::Perform: return base::fail("downlod couldn't perform request ({})", outcome.error);
        case HttpOutcome::Stage::Copy: break;
    }
    return base::fail("download couldn't copy content ({})", outcome.error);
}

std::string encodeID(const bitmap::Hash& hash) { return fmt::format("{:016x}{:016x}", hash.Horizontal, hash.Vertical); }

std::optional<bitmap::Hash> decodeID(std::string_view id) {
    if (id.size() != 32) return std::nullopt;
    const auto horizontal = parseHexWord(id.substr(0, 16));
    const auto vertical = parseHexWord(id.substr(16));
    if (!horizontal || !vertical) return std::nullopt;
    return bitmap::Hash{*horizontal, *vertical};
}

std::shared_ptr<RemoteStore> NewRemoteStore(std::map<std::string, std::string> imageURLs) {
    return std::make_shared<RemoteStore>(std::move(imageURLs));
}

std::optional<std::string> RemoteStore::urlFor(const std::string& id) {
    std::lock_guard lock(imageURLsMutex);
    const auto found = imageURLs.find(id);
    if (found == imageURLs.end()) return std::nullopt;
    return found->second;
}

base::Result<IdentifiedContent> RemoteStore::identify(const std::string& url) {
    auto content = download(url);
    if (!content) return base::fail("Fetch couldn't download content ({})", content.error());
    auto picture = bitmap::Decode(*content);
    if (!picture) return base::fail("getID couldn't decode image ({})", picture.error());
    const bitmap::Hash hash = bitmap::ComputeHash(*picture);
    std::string id = encodeID(hash);
    {
        std::lock_guard lock(imageURLsMutex);
        imageURLs[id] = url;
    }
    return IdentifiedContent{std::move(id), hash, std::move(*content)};
}

base::Result<RemoteContent> RemoteStore::GetID(const std::string& url) {
    auto identified = identify(url);
    if (!identified) return std::unexpected(identified.error());
    return RemoteContent{std::move(identified->id), std::move(identified->content)};
}

base::Result<std::string> RemoteStore::Fetch(const std::string& id) {
    const auto expected = decodeID(id);
    if (!expected) return base::failText("Fetch couldn't decode ID");
    const auto url = urlFor(id);
    if (!url) return base::fail("Fetch couldn't get URL for ID {}", id);
    auto identified = identify(*url);
    if (!identified) return base::fail("Fetch couldn't download ({})", identified.error());
    if (bitmap::Similarity(*expected, identified->hash) >= minimumSimilarity) return std::move(identified->content);
    return base::fail("Fetch received unexpected content from {}: received {}, expected {}", *url, identified->id, id);
}

}  // namespace webresource
