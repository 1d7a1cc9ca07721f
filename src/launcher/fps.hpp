#pragma once
// Frames per second, counted over whole seconds (debug mode).

#include <cstdint>
#include <utility>

namespace launcher {

struct frameCounter {
    std::int64_t start = 0;  // ns
    int count = 0;
    int rate = 0;

    // Counts a frame at `now` (ns); returns the rate and whether a new second began with this frame.
    std::pair<int, bool> logFrame(std::int64_t now);
};

inline frameCounter newFrameCounter(std::int64_t now) { return {now, 0, 0}; }

}  // namespace launcher
