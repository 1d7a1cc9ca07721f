/*
 * Turns picture addresses into bytes plus an identifier made from the picture's perceptual hash,
 * and checks later downloads against that identifier. Fetch decodes the identifier, looks up its
 * address and goes through identify, which merges simultaneous requests for one key into a single
 * run of the private download. That run tries the store's copy, then the web, and on success
 * records the address under the identifier it computed, which is where urlFor finds it later. The
 * address map and the running downloads have separate mutexes, and neither is held while bytes are
 * fetched or decoded.
 */
#include "webresource/remotestore.hpp"

#include "bitmap/codec.hpp"
#include "webresource/address.hpp"
#include "webresource/http.hpp"

namespace webresource {
namespace {

// Each digit shifts the value four bits left, so "1f" gives 1, then 16 + 15 = 31. The length is
// not checked here: beyond 16 digits the first ones would be shifted out, and decodeID rules that
// out by passing exactly 16.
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

// The status is dropped, so the body of an error page comes back as a success.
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

// Zero padding keeps each word at 16 digits, so 0x1f becomes "000000000000001f" and decodeID can
// split the text at a fixed place.
std::string encodeID(const bitmap::Hash& hash) { return fmt::format("{:016x}{:016x}", hash.Horizontal, hash.Vertical); }

// Upper-case digits decode too, but encodeID writes lower case and urlFor compares the text as it
// stands.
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

// Returns a copy, because a download finishing on another thread may replace the entry once the
// lock is released.
std::optional<std::string> RemoteStore::urlFor(const std::string& id) {
    std::lock_guard lock(imageURLsMutex);
    const auto found = imageURLs.find(id);
    if (found == imageURLs.end()) return std::nullopt;
    return found->second;
}

// A download under way: its callers wait until `done`.
struct RemoteStore::flight {
    std::condition_variable finished;
    // Set under flightsMutex after the result and the problem; from then on nobody writes to the
    // flight.
    bool done = false;
    std::optional<base::Result<IdentifiedContent>> result;
    Problem problem;
};

void RemoteStore::setLocalPictures(LocalPictures local) {
    // The reader is replaced as a whole; a fromCopy already running keeps the one it loaded.
    localPictures.store(std::make_shared<const LocalPictures>(std::move(local)));
}

base::Result<IdentifiedContent> RemoteStore::identify(const std::string& url, Problem* problem,
                                                      const std::optional<bitmap::Hash>& expected) {
    // Callers that expect different pictures may end at different sources of an address with a store's copy.
    const bool copy = !parsePictureAddress(url).local.empty();
    // The expected picture matters only where a store's copy could be turned down for it. For a
    // plain web address the key stays the bare address, so callers with different expectations
    // still share one download.
    const std::string key = expected && copy ? url + "\n" + encodeID(*expected) : url;
    std::shared_ptr<flight> shared;
    bool leader = false;
    {
        std::lock_guard lock(flightsMutex);
        // A missing key yields a null pointer, and whoever finds it null becomes the leader that
        // downloads; later callers find the flight and wait.
        auto& slot = flights[key];
        if (!slot) {
            slot = std::make_shared<flight>();
            leader = true;
        }
        // This reference keeps the flight alive for its waiters after the leader erases it from
        // the map.
        shared = slot;
    }
    if (leader) {
        Problem found;
        auto result = download(url, expected, found);
        // Outcome, done and removal change under one lock, so a caller either joins this flight or
        // starts a new one. Nothing is cached: the next request after the removal downloads again.
        std::lock_guard lock(flightsMutex);
        shared->result.emplace(std::move(result));
        shared->problem = std::move(found);
        shared->done = true;
        flights.erase(key);
        shared->finished.notify_all();
    } else {
        std::unique_lock lock(flightsMutex);
        // The predicate covers spurious wake-ups and a leader that finished before this wait
        // began.
        shared->finished.wait(lock, [&] { return shared->done; });
    }
    if (problem != nullptr) *problem = shared->problem;
    // Copied, not moved, since other waiters read the same result. No lock is needed, because the
    // flight no longer changes.
    return *shared->result;
}

base::Result<IdentifiedContent> RemoteStore::download(const std::string& address,
                                                      const std::optional<bitmap::Hash>& expected, Problem& problem) {
    const PictureAddress parts = parsePictureAddress(address);
    std::optional<base::Result<IdentifiedContent>> result;
    bool taken = false;
    if (!parts.local.empty()) {
        result = fromCopy(parts.local, problem);
        // A copy that decodes but is too unlike the expected picture is not taken, yet it stays in
        // the result. If the address has no web part, it is returned as a success and Fetch then
        // reports WrongPicture.
        taken = *result && (!expected || bitmap::Similarity(*expected, (*result)->hash) >= minimumSimilarity);
    }
    // Without a copy, or past one that failed: the web address (an empty one fails as a malformed address does).
    if (!taken && (parts.local.empty() || !parts.web.empty())) {
        // Starts empty so that no detail of the copy's failure mixes with the web's. Once the web
        // is tried, its outcome replaces the copy's, even if both failed.
        Problem webProblem;
        result = fromWeb(parts.web, webProblem);
        problem = std::move(webProblem);
    }
    if (*result) {
        problem = {};
        std::lock_guard lock(imageURLsMutex);
        // The key is the identifier of the picture received, not the one expected. A similar but
        // not identical picture therefore adds an entry of its own, and a known identifier gets
        // its address replaced.
        imageURLs[(*result)->id] = address;
    }
    return std::move(*result);
}

base::Result<IdentifiedContent> RemoteStore::fromCopy(const std::string& reference, Problem& problem) {
    const std::shared_ptr<const LocalPictures> local = localPictures.load();
    // With no reader set, the outcome is the same as for an absent file: Missing.
    auto read = local ? (*local)(reference) : base::Result<std::optional<std::string>>(std::optional<std::string>());
    if (!read) {
        problem = {Problem::Kind::Unreachable, fmt::format("the store's copy cannot be read ({})", read.error()), 0};
        return base::fail("Fetch couldn't read the local copy {} ({})", reference, read.error());
    }
    if (!*read) {
        problem = {Problem::Kind::Missing, "the store's copy is no longer on this PC", 0};
        return base::fail("Fetch found no local copy at {}", reference);
    }
    auto picture = bitmap::ComputeHashOfEncoded(**read);
    if (!picture) {
        problem = {Problem::Kind::NotAPicture, fmt::format("the store's copy is no picture ({})", picture.error()), 0};
        return base::fail("getID couldn't decode image ({})", picture.error());
    }
    const bitmap::Hash hash = *picture;
    return IdentifiedContent{encodeID(hash), hash, std::move(**read)};
}

base::Result<IdentifiedContent> RemoteStore::fromWeb(const std::string& url, Problem& problem) {
    auto response = downloadResponse(url, httpLimits());
    if (!response) {
        const std::string& error = response.error().message();
        problem.kind = Problem::Kind::Unreachable;
        // These opening words are the ones downloadResponse gives for the Request stage; changing
        // them there would turn an invalid address into a failed download here.
        problem.why = error.starts_with("download couldn't create request")
                          ? fmt::format("the address is not valid ({})", error)
                          : fmt::format("the download failed ({})", error);
        return base::fail("Fetch couldn't download content ({})", response.error());
    }
    // A JPEG is hashed a row at a time, never held whole.
    auto picture = bitmap::ComputeHashOfEncoded(response->body);
    // The body is decoded before the status is considered, so a picture sent with status 404 is
    // still accepted. The status only names the failure: an undecodable body is Refused with 404
    // and NotAPicture with 200.
    if (!picture) {
        problem.status = response->status;
        if (response->status < 200 || response->status > 299) {
            problem.kind = Problem::Kind::Refused;
            problem.why = fmt::format("the address answered with status {}", response->status);
        } else {
            problem.kind = Problem::Kind::NotAPicture;
            problem.why = fmt::format("the address gives no picture ({})", picture.error());
        }
        return base::fail("getID couldn't decode image ({})", picture.error());
    }
    const bitmap::Hash hash = *picture;
    return IdentifiedContent{encodeID(hash), hash, std::move(response->body)};
}

// Passes no expected picture, so a store's copy that decodes is accepted whatever it shows.
base::Result<RemoteContent> RemoteStore::GetID(const std::string& url) {
    auto identified = identify(url);
    if (!identified) return std::unexpected(identified.error());
    return RemoteContent{std::move(identified->id), std::move(identified->content)};
}

base::Result<std::string> RemoteStore::Fetch(const std::string& id, Problem* problem) {
    Problem found;
    // The lambda brings each exit to one place, where the reason is handed to the caller.
    auto result = [&]() -> base::Result<std::string> {
        const auto expected = decodeID(id);
        if (!expected) {
            found = {Problem::Kind::NoAddress, "the picture's name is not a picture identifier"};
            return base::failText("Fetch couldn't decode ID");
        }
        const auto url = urlFor(id);
        if (!url) {
            found = {Problem::Kind::NoAddress, "no address is known for the picture"};
            return base::fail("Fetch couldn't get URL for ID {}", id);
        }
        auto identified = identify(*url, &found, expected);
        if (!identified) return base::fail("Fetch couldn't download ({})", identified.error());
        // The limit is inclusive: a similarity of 90 passes. The check is needed even after
        // identify was given the expected hash, because identify does not compare what the web
        // returned.
        if (bitmap::Similarity(*expected, identified->hash) >= minimumSimilarity) {
            return std::move(identified->content);
        }
        found = {Problem::Kind::WrongPicture,
                 fmt::format("the address gives another picture (received {}, expected {})", identified->id, id)};
        return base::fail("Fetch received unexpected content from {}: received {}, expected {}", *url,
                          identified->id, id);
    }();
    // On success the caller's problem is left untouched, whereas identify overwrites it either
    // way.
    if (!result && problem != nullptr) *problem = std::move(found);
    return result;
}

}  // namespace webresource
