#include "icon/croppedstore.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "bitmap/codec.hpp"
#include "bitmap/color.hpp"
#include "bitmap/scale.hpp"

namespace icon {
namespace {

// The columns [first, last) of a `size`-wide square at `offset` that fall within [0, extent).
struct Span {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

Span overlap(std::int64_t offset, std::int64_t size, std::int64_t extent) {
    if (offset >= extent || offset <= -size) return {};
    return {std::max<std::int64_t>(0, -offset), std::min(size, extent - offset)};
}

// The square at `region` of `source`, transparent black where it leaves the picture.
bitmap::RGBAPicture crop(const bitmap::RGBAPicture& source, const Region& region) {
    const int size = static_cast<int>(region.Size);
    bitmap::RGBAPicture cropped = bitmap::RGBAPicture::make(size, size);
    const std::int64_t width = std::max(source.bounds.width(), 0);
    const std::int64_t height = std::max(source.bounds.height(), 0);
    const bool held = width == 0 || height == 0 ||
                      (source.stride >= width * 4 &&
                       static_cast<std::int64_t>(source.pixels.size()) >= (height - 1) * source.stride + width * 4);
    if (!held) return cropped;
    const Span columns = overlap(region.Left, region.Size, width);
    const Span rows = overlap(region.Top, region.Size, height);
    if (columns.first >= columns.last) return cropped;
    const std::size_t rowBytes = static_cast<std::size_t>(columns.last - columns.first) * 4;
    for (std::int64_t y = rows.first; y < rows.last; ++y) {
        const std::int64_t sourceX = region.Left + columns.first;
        const std::int64_t sourceY = region.Top + y;
        const std::uint8_t* from = source.pixels.data() + sourceY * source.stride + sourceX * 4;
        std::uint8_t* to = cropped.pixels.data() + y * cropped.stride + columns.first * 4;
        std::memcpy(to, from, rowBytes);
    }
    return cropped;
}

}  // namespace

std::shared_ptr<CroppedStore> NewCroppedStore(std::shared_ptr<webresource::Cache> imageStore, int size) {
    return std::make_shared<CroppedStore>(std::move(imageStore), size);
}

base::Result<std::string> CroppedStore::Fetch(const ImageRegion& imageRegion) const {
    auto original = imageStore->Fetch(imageRegion.ImageID);
    if (!original) return base::fail("Fetch couldn't get image ({})", original.error());
    auto icon = createIcon(*original, imageRegion.Region);
    if (!icon) return base::fail("Fetch couldn't create icon ({})", icon.error());
    return icon;
}

base::Result<std::string> CroppedStore::createIcon(std::string_view serializedOriginal, const Region& region) const {
    auto decoded = bitmap::Decode(serializedOriginal);
    if (!decoded) return base::fail("cropAndScale couldn't decode image ({})", decoded.error());
    if (region.Size < 1) return base::fail("cropAndScale found an empty region of size {}", region.Size);
    if (region.Size > maximumRegionSize) {
        return base::fail("cropAndScale found a region of size {} larger than {}", region.Size, maximumRegionSize);
    }
    const std::string& format = decoded->format;
    try {
        const std::shared_ptr<const bitmap::RGBAPicture> source = bitmap::RGBA(*decoded);
        const bitmap::RGBAPicture cropped = crop(*source, region);
        auto scaled = bitmap::Scale(cropped, size, size);
        if (!scaled) return base::fail("cropAndScale couldn't scale image ({})", scaled.error());
        if (format != "gif" && format != "png" && format != "jpeg") {
            return base::fail("cropAndScale found unknown format: {}", format);
        }
        auto encoded = bitmap::Encode(*scaled, format);
        if (!encoded) return base::fail("cropAndScale couldn't encode image ({})", encoded.error());
        return encoded;
    } catch (const std::bad_alloc&) {
        return base::fail("cropAndScale couldn't allocate a {0}x{0} picture", region.Size);
    }
}

}  // namespace icon
