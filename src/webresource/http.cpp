/*
 * Holds two settings shared by the whole process: the download limits, copied in and out under a
 * mutex, and the cancellation flag, an atomic that transfers can poll without locking.
 */
#include "webresource/http.hpp"

#include <atomic>
#include <mutex>

namespace webresource {
namespace {

std::mutex limitsMutex;
HttpLimits currentLimits;
std::atomic<bool> cancelled{false};

}  // namespace

void cancelDownloads() { cancelled.store(true); }

void allowDownloads() { cancelled.store(false); }

bool downloadsCancelled() { return cancelled.load(std::memory_order_relaxed); }

HttpLimits httpLimits() {
    std::lock_guard lock(limitsMutex);
    return currentLimits;
}

void setHttpLimitsForTesting(const HttpLimits& limits) {
    std::lock_guard lock(limitsMutex);
    currentLimits = limits;
}

}  // namespace webresource
