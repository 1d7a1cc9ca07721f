#pragma once
// Pictures on the web, named by the text form of their perceptual hash.

#include <atomic>
#include <condition_variable>
#include <functional>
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

// The least similarity at which a picture still counts as the one its identifier names.
inline constexpr int minimumSimilarity = 90;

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

// Why a picture could not be had from its address, in words for the user.
struct Problem {
    enum class Kind {
        None,
        NoAddress,     // no address is known for the picture
        Unreachable,   // no whole response (connection, time-out, a body cut short)
        Refused,       // the address answered with an error status and no picture
        NotAPicture,   // what the address gives does not decode
        WrongPicture,  // the address gives another picture than the one expected
        Missing,       // the store's copy on this PC is gone, and no web address gave the picture
    };
    Kind kind = Kind::None;
    std::string why;
    int status = 0;  // the response's status, where one arrived
};

// The copies of pictures that the stores keep on this PC, by the reference that an address names (address.hpp):
// the file's bytes, nothing when it is not there, or a failure (the reference names no store's picture, the file
// cannot be read).
using LocalPictures = std::function<base::Result<std::optional<std::string>>(std::string_view reference)>;

class RemoteStore {
public:
    explicit RemoteStore(std::map<std::string, std::string> imageURLs) : imageURLs(std::move(imageURLs)) {}

    // Where the copies that addresses name are read (they are tried before the web address); without it only the
    // web is asked.
    void setLocalPictures(LocalPictures local);

    // Downloads and identifies the picture at `url`: a picture address (address.hpp), the store's copy first.
    base::Result<RemoteContent> GetID(const std::string& url);
    // Downloads the picture that `id` names and checks that it is similar enough. On failure `problem`, when
    // given, says why in the user's words.
    base::Result<std::string> Fetch(const std::string& id, Problem* problem = nullptr);

    // One download per address at a time: a caller that asks for an address already being downloaded waits for
    // that download and shares its outcome. With `expected`, a store's copy that is not that picture gives way to
    // the web address.
    base::Result<IdentifiedContent> identify(const std::string& url, Problem* problem = nullptr,
                                             const std::optional<bitmap::Hash>& expected = std::nullopt);

    // The address the picture named `id` came from.
    std::optional<std::string> urlFor(const std::string& id);

private:
    struct flight;
    base::Result<IdentifiedContent> download(const std::string& address, const std::optional<bitmap::Hash>& expected,
                                             Problem& problem);
    base::Result<IdentifiedContent> fromWeb(const std::string& url, Problem& problem);
    base::Result<IdentifiedContent> fromCopy(const std::string& reference, Problem& problem);

    std::atomic<std::shared_ptr<const LocalPictures>> localPictures;

    std::mutex imageURLsMutex;  // guards imageURLs only; never held across a download
    std::map<std::string, std::string> imageURLs;

    std::mutex flightsMutex;  // guards flights only
    std::map<std::string, std::shared_ptr<flight>, std::less<>> flights;
};

std::shared_ptr<RemoteStore> NewRemoteStore(std::map<std::string, std::string> imageURLs);

}  // namespace webresource
