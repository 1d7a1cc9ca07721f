#pragma once
// Web image search: every backend runs in a task of its own and their URLs are merged.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace imagesearch {

// A search backend: query in, picture URLs out.
using searchFunction = std::function<base::Result<std::vector<std::string>>(std::string_view query)>;

struct FindResult {
    std::vector<std::string> URLs;     // what the backends returned, even beside an error
    std::optional<base::Error> error;  // the first backend failure
};

// The most URLs that a search returns.
inline constexpr std::size_t maximumFound = 100;

// Every backend's URLs in list order, without repeats, at most maximumFound; each backend gets the backend
// time limit.
FindResult Find(std::string_view query);

// The backends of Find, in their order: the result page scraper, the game store, the encyclopedia.
std::vector<searchFunction> searchBackends();

// Find over the given backends, in their order. A backend that has not answered within `limit` counts as failed;
// its task finishes on its own (its download is cut at the backend time limit) and its answer is dropped.
FindResult findWith(std::string_view query, const std::vector<searchFunction>& backends,
                    std::chrono::milliseconds limit);

// Waits for the tasks that searches stopped waiting for; tests call it once the services they wait on are gone.
void waitForAbandonedSearchTasks();

}  // namespace imagesearch
