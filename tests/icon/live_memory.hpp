#pragma once
// The heap bytes that operator new has handed out and not yet taken back, and their peak.

#include <atomic>
#include <cstdint>

namespace testsupport {

extern std::atomic<std::int64_t> liveHeapBytes;
extern std::atomic<std::int64_t> peakHeapBytes;

// Starts a new peak from the bytes live now.
inline void resetHeapPeak() { peakHeapBytes = liveHeapBytes.load(); }

}  // namespace testsupport
