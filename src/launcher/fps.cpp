/*
 * Publishes the frame count once more than a second has passed; the frame that ends one count
 * starts the next.
 */
#include "launcher/fps.hpp"

namespace launcher {

std::pair<int, bool> frameCounter::logFrame(std::int64_t now) {
    bool newSecond = false;
    if (now - start > 1'000'000'000) {
        rate = count;
        count = 0;
        start = now;
        newSecond = true;
    }
    ++count;
    return {rate, newSecond};
}

}  // namespace launcher
