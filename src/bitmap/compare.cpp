#include "bitmap/compare.hpp"

#include <bit>

namespace bitmap {

int countBits(std::uint64_t bits) { return std::popcount(bits); }

int Similarity(const Hash& first, const Hash& second) {
    const int differing = countBits(first.Horizontal ^ second.Horizontal) + countBits(first.Vertical ^ second.Vertical);
    return (128 - differing) * 100 / 128;
}

}  // namespace bitmap
