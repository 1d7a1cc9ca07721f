/*
 * Keeps one process-wide set of limits behind a mutex and copies it whole, so a reader never gets
 * a half-written one.
 */
#include "webresource/http.hpp"

#include <mutex>

namespace webresource {
namespace {

std::mutex limitsMutex;
HttpLimits currentLimits;

}  // namespace

HttpLimits httpLimits() {
    std::lock_guard lock(limitsMutex);
    return currentLimits;
}

void setHttpLimitsForTesting(const HttpLimits& limits) {
    std::lock_guard lock(limitsMutex);
    currentLimits = limits;
}

}  // namespace webresource
