#pragma once
// Pictures that could not be had from their address, remembered in a text file beside the stored pictures so
// that later starts do not ask the web again at once: after a first failure not for an hour, then at most once
// a day. The file is a cache of its own: missing or damaged lines only mean the web is asked again.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "webresource/remotestore.hpp"

namespace webresource {

// The record file's name in the picture store's directory.
inline constexpr const char* unavailableFileName = ".unavailable.txt";

class UnavailablePictures {
public:
    explicit UnavailablePictures(std::string filePath) : filePath(std::move(filePath)) {}

    struct Record {
        std::string id;
        std::string url;
        std::int64_t lastAttempt = 0;  // seconds since the Unix epoch
        int attempts = 0;              // failed downloads in a row
        Problem::Kind kind = Problem::Kind::Unreachable;
        std::string why;
    };

    // The record of `id` when it was made for `url` and the web is not to be asked again before `now`.
    std::optional<Record> forbidding(const std::string& id, const std::string& url, std::int64_t now);
    // The record of `id`, whatever its address and age.
    std::optional<Record> find(const std::string& id);
    // Counts a failed download of `id` from `url` at `now`.
    void failed(const std::string& id, const std::string& url, const Problem& problem, std::int64_t now);
    // Forgets `id` (a download succeeded, or the user asked to try again).
    void clear(const std::string& id);

    // When the web may be asked again for the picture of `record`.
    static std::int64_t nextAttempt(const Record& record);
    static std::int64_t now();

    // One record per line, for the file and its tests.
    static std::string format(const Record& record);
    static std::optional<Record> parse(std::string_view line);

private:
    void loadLocked();
    void saveLocked() const;

    std::string filePath;
    std::mutex mutex;
    bool loaded = false;
    std::map<std::string, Record, std::less<>> records;
};

}  // namespace webresource
