#include "bitmap/compare.hpp"

#include <bit>
#include <new>
#include <vector>

#include "bitmap/codec.hpp"
#include "bitmap/codec_platform.hpp"
#include "bitmap/color.hpp"
#include "bitmap/scale.hpp"

namespace bitmap {
namespace {
Hash hashOfSmall(const RGBAPicture& small);
}  // namespace

Hash ComputeHash(const Picture& input) {
    // Other models are converted a row at a time as the scaler reads them: the whole RGBA picture is never made.
    base::Result<RGBAPicture> small = base::fail("empty");
    if (input.model == ColorModel::RGBA && input.rgba) {
        small = Scale(*input.rgba, 9, 9);
    } else if (input.consistent() && !input.bounds.empty()) {
        const RowConverter converter(input.model, input.palette);
        std::vector<std::uint8_t> row(static_cast<size_t>(input.width()) * 4);
        small = ScaleRows(
            input.width(), input.height(),
            [&](int y) {
                converter.convert(rowSamples(input, y), input.width(), row.data());
                return row.data();
            },
            9, 9);
    }
    // Nothing to scale (no pixels): the hash of a blank picture.
    return small ? hashOfSmall(*small) : Hash{};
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
        const int width = reader.width();
        const int height = reader.height();
        std::vector<std::uint8_t> samples(static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel(reader.model())));
        std::vector<std::uint8_t> row(static_cast<size_t>(width) * 4);
        const RowConverter converter(reader.model());
        base::Status decoded = base::ok();
        int read = 0;
        // After a failure the scaler gets rows of whatever was there: the failure is the result.
        const auto readRow = [&] {
            if (decoded) decoded = reader.next(samples.data());
            ++read;
        };
        base::Result<RGBAPicture> small = base::fail("empty");
        if (width > 0 && height > 0) {
            small = ScaleRows(
                width, height,
                [&](int) {
                    readRow();
                    converter.convert(samples.data(), width, row.data());
                    return row.data();
                },
                9, 9);
        }
        while (read < height) readRow();
        if (!decoded) return std::unexpected(decoded.error());
        if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
        return small ? hashOfSmall(*small) : Hash{};
    } catch (const std::bad_alloc&) {
        return base::fail("image: out of memory");
    }
}

namespace {

Hash hashOfSmall(const RGBAPicture& small) {
    const auto gray = Grayscale(Picture::fromRGBA(std::make_shared<const RGBAPicture>(small)));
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

int countBits(std::uint64_t bits) { return std::popcount(bits); }

int Similarity(const Hash& first, const Hash& second) {
    const int differing = countBits(first.Horizontal ^ second.Horizontal) + countBits(first.Vertical ^ second.Vertical);
    return (128 - differing) * 100 / 128;
}

}  // namespace bitmap
