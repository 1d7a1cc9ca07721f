#pragma once
// Pictures on the web, named by the text form of their perceptual hash.

#include <condition_variable>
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
    };
    Kind kind = Kind::None;
    std::string why;
    int status = 0;  // the response's status, where one arrived
};

class RemoteStore {
public:
    explicit RemoteStore(std::map<std::string, std::string> imageURLs) : imageURLs(std::move(imageURLs)) {}

    // Downloads and identifies the picture at `url`.
    base::Result<RemoteContent> GetID(const std::string& url);
    // Downloads the picture that `id` names and checks that it is similar enough. On failure `problem`, when
    // given, says why in the user's words.
    base::Result<std::string> Fetch(const std::string& id, Problem* problem = nullptr);

    // One download per address at a time: a caller that asks for an address already being downloaded waits for
    // that download and shares its outcome.
    base::Result<IdentifiedContent> identify(const std::string& url, Problem* problem = nullptr);

    // The address the picture named `id` came from.
    std::optional<std::string> urlFor(const std::string& id);

private:
    struct flight;
    base::Result<IdentifiedContent> download(const std::string& url, Problem& problem);

    std::mutex imageURLsMutex;  // guards imageURLs only; never held across a download
    std::map<std::string, std::string> imageURLs;

    std::mutex flightsMutex;  // guards flights only
    std::map<std::string, std::shared_ptr<flight>, std::less<>> flights;
};

std::shared_ptr<RemoteStore> NewRemoteStore(std::map<std::string, std::string> imageURLs);

}  // namespace webresource
