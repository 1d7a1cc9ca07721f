#pragma once
// The perceptual hash of a picture and the similarity of two hashes.

#include <cstdint>
#include <string_view>

#include "base/error.hpp"

#include "bitmap/picture.hpp"

namespace bitmap {

struct Hash {
    std::uint64_t Horizontal = 0;  // 64 left-to-right brightness comparisons
    std::uint64_t Vertical = 0;    // 64 top-to-bottom brightness comparisons
    bool operator==(const Hash&) const = default;
};

// A picture without pixels, or one too large to scale, hashes like a blank one (both words 0).
Hash ComputeHash(const Picture& input);

// ComputeHash of the decoded picture, failing as Decode does. A JPEG is decoded a row at a time into the scaler:
// the whole picture is never held.
base::Result<Hash> ComputeHashOfEncoded(std::string_view bytes);

int countBits(std::uint64_t bits);

// 100 for equal hashes, 0 when every bit differs.
int Similarity(const Hash& first, const Hash& second);

}  // namespace bitmap
