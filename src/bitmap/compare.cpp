/*
 * Shrinks a picture to 9 × 9, turns that to grey and records which neighbouring levels grow
 * brighter, as two 64-bit words. In-memory pictures are scaled from their own buffer; JPEG bytes
 * are decoded row by row straight into the scaler, and other encoded formats are decoded whole
 * first. Both routes end in hashOfSmall, or in a blank hash when scaling fails, so Similarity can
 * compare their results.
 */
#include "bitmap/compare.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <new>
#include <vector>

#include "bitmap/codec.hpp"
#include "bitmap/codec_platform.hpp"
#include "bitmap/color.hpp"
#include "bitmap/scale.hpp"

namespace bitmap {
namespace {

// The 9 × 9 picture that the hash compares, from a row of samples of `model` at a time (rowAt(y), in order):
// each is converted as the scaler reads it, so the whole RGBA picture is never made.
template <class RowSource>
base::Result<RGBAPicture> smallFromRows(ColorModel model, const std::vector<std::array<std::uint8_t, 4>>& palette,
                                        int width, int height, const RowSource& rowAt) {
    if (model == ColorModel::YCbCr) return ScaleYCbCrRows(width, height, [&](int y) { return rowAt(y); }, 9, 9);
    const RowConverter converter(model, palette);
    // One buffer serves all rows, so a returned pointer holds its row only until the next call.
    std::vector<std::uint8_t> row(static_cast<size_t>(std::max(width, 0)) * 4);
    return ScaleRows(
        width, height,
        [&](int y) {
            converter.convert(rowAt(y), width, row.data());
            return row.data();
        },
        9, 9);
}

// Nine levels a side give eight neighbour pairs, so x + 1 and y + 1 stay inside the picture. Bits
// enter from the right: the pair at (0, 0) ends in bit 63, the one at (7, 7) in bit 0. Equal
// levels give 0.
Hash hashOfSmall(RGBAPicture small) {
    const auto gray = Grayscale(Picture::fromRGBA(std::make_shared<const RGBAPicture>(std::move(small))));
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

}  // namespace

Hash ComputeHash(const Picture& input) {
    // Starts as a failure, so an inconsistent or empty picture falls through to the blank hash.
    base::Result<RGBAPicture> small = base::fail("empty");
    if (input.model == ColorModel::RGBA && input.rgba) {
        small = Scale(*input.rgba, 9, 9);
    } else if (input.consistent() && !input.bounds.empty()) {
        small = smallFromRows(input.model, input.palette, input.width(), input.height(),
                              [&](int y) { return rowSamples(input, y); });
    }
    // Nothing to scale (no pixels): the hash of a blank picture.
    return small ? hashOfSmall(std::move(*small)) : Hash{};
}

base::Result<Hash> ComputeHashOfEncoded(std::string_view bytes) {
    if (!bytes.starts_with("\xff\xd8")) {
        auto picture = Decode(bytes);
        if (!picture) return std::unexpected(picture.error());
        return ComputeHash(*picture);
    }
    try {
        auto rows = platform::JPEGRows::open(bytes);
        if (!rows) return std::unexpected(rows.error());
        platform::JPEGRows& reader = **rows;
        std::vector<std::uint8_t> samples(static_cast<size_t>(reader.width()) *
                                          static_cast<size_t>(bytesPerPixel(reader.model())));
        base::Status decoded = base::ok();
        int read = 0;
        // After a failure the scaler gets rows of whatever was there: the failure is the result.
        const auto readRow = [&] {
            // The first failure sticks and stops further decoding, while `read` still advances so
            // that the loop below ends.
            if (decoded) decoded = reader.next(samples.data());
            ++read;
            return samples.data();
        };
        // The row number is ignored: each call takes the reader's next row. Rows the scaler leaves
        // unread are decoded afterwards, so an error further down still fails the call.
        auto small = smallFromRows(reader.model(), {}, reader.width(), reader.height(), [&](int) { return readRow(); });
        while (read < reader.height()) readRow();
        if (!decoded) return std::unexpected(decoded.error());
        if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
        return small ? hashOfSmall(std::move(*small)) : Hash{};
    } catch (const std::bad_alloc&) {
        return base::fail("image: out of memory");
    }
}

int countBits(std::uint64_t bits) { return std::popcount(bits); }

int Similarity(const Hash& first, const Hash& second) {
    // XOR leaves a 1 for each differing comparison. With 32 differing, 96 * 100 / 128 = 75; with
    // one, 12700 / 128 truncates to 99.
    const int differing = countBits(first.Horizontal ^ second.Horizontal) + countBits(first.Vertical ^ second.Vertical);
    return (128 - differing) * 100 / 128;
}

}  // namespace bitmap
