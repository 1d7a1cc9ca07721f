#include "bitmap/compare.hpp"

#include <bit>
#include <vector>

#include "bitmap/color.hpp"
#include "bitmap/scale.hpp"

namespace bitmap {

Hash ComputeHash(const Picture& input) {
    // Other models are converted a row at a time as the scaler reads them: the whole RGBA picture is never made.
    base::Result<RGBAPicture> small = base::fail("empty");
    if (input.model == ColorModel::RGBA && input.rgba) {
        small = Scale(*input.rgba, 9, 9);
    } else if (input.consistent() && !input.bounds.empty()) {
        const RowConverter converter(input);
        std::vector<std::uint8_t> row(static_cast<size_t>(input.width()) * 4);
        small = ScaleRows(
            input.width(), input.height(),
            [&](int y) {
                converter.convert(y, row.data());
                return row.data();
            },
            9, 9);
    }
    // Nothing to scale (no pixels): the hash of a blank picture.
    if (!small) return Hash{};
    const auto gray = Grayscale(Picture::fromRGBA(std::make_shared<const RGBAPicture>(std::move(*small))));
    const auto level = [&](int x, int y) { return gray->pixels[static_cast<size_t>(y * gray->stride + x)]; };
    Hash hash;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            hash.Horizontal = (hash.Horizontal << 1) | (level(x + 1, y) > level(x, y) ? 1u : 0u);
            hash.Vertical = (hash.Vertical << 1) | (level(x, y + 1) > level(x, y) ? 1u : 0u);
        }
    }
    return hash;
}

int countBits(std::uint64_t bits) { return std::popcount(bits); }

int Similarity(const Hash& first, const Hash& second) {
    const int differing = countBits(first.Horizontal ^ second.Horizontal) + countBits(first.Vertical ^ second.Vertical);
    return (128 - differing) * 100 / 128;
}

}  // namespace bitmap
