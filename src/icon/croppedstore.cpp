#include "icon/croppedstore.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <semaphore>

#include "bitmap/codec.hpp"
#include "bitmap/color.hpp"
#include "bitmap/compare.hpp"
#include "bitmap/compose.hpp"
#include "bitmap/scale.hpp"

namespace icon {
namespace {

// value - by, kept in range: values that far out address no pixel anyway.
std::int64_t shiftedDown(std::int64_t value, std::int64_t by) {
    std::int64_t result = 0;
    if (__builtin_sub_overflow(value, by, &result)) {
        return by > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return result;
}

// value * numerator / denominator (denominator > 0) kept in range.
std::int64_t scaled(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
    const __int128 result = static_cast<__int128>(value) * numerator / denominator;
    return static_cast<std::int64_t>(std::clamp<__int128>(result, std::numeric_limits<std::int64_t>::min(),
                                                          std::numeric_limits<std::int64_t>::max()));
}

// The formats icons are written in: the picture's own, and PNG for a picture of a format without an encoder.
std::string_view iconFormat(std::string_view format) {
    if (format == "webp") return "png";
    return format;
}

// The icon of a square in the filled form: behind, the picture stretched over its canvas (its largest centred
// square enlarged), blurred and darkened; over it, the picture's own part of the square, as the plain form makes it.
base::Result<bitmap::RGBAPicture> scaleFilled(const bitmap::Picture& source, const Region& region, int size) {
    const std::int64_t width = source.width();
    const std::int64_t height = source.height();
    // A picture without pixels (an empty GIF frame) gives the plain form's transparent icon.
    if (width < 1 || height < 1) {
        return bitmap::ScaleSquare(source, region.Left, region.Top, static_cast<int>(region.Size), size, size);
    }
    const Canvas canvas = canvasOf(width, height);
    const std::int64_t shorter = std::min(width, height);
    const std::int64_t coverSize = std::max<std::int64_t>(1, scaled(region.Size, shorter, canvas.size));
    auto backdrop = bitmap::ScaleSquare(source, (width - shorter) / 2 + scaled(region.Left, shorter, canvas.size),
                                        (height - shorter) / 2 + scaled(region.Top, shorter, canvas.size),
                                        static_cast<int>(coverSize), size, size);
    if (!backdrop) return backdrop;
    bitmap::Blur(*backdrop, std::max(1, size / 20));
    bitmap::Darken(*backdrop, 176);
    auto picture = bitmap::ScaleSquare(source, shiftedDown(region.Left, canvas.pictureLeft),
                                       shiftedDown(region.Top, canvas.pictureTop), static_cast<int>(region.Size), size,
                                       size);
    if (!picture) return picture;
    bitmap::DrawOver(*backdrop, *picture);
    return backdrop;
}

// Icons being made: each holds a decoded picture and the scaler's buffers, so only a few are made at a time.
std::counting_semaphore<maximumIconsMadeAtOnce> makingSlots(maximumIconsMadeAtOnce);

class makingSlot {
public:
    makingSlot() { makingSlots.acquire(); }
    ~makingSlot() { makingSlots.release(); }
    makingSlot(const makingSlot&) = delete;
    makingSlot& operator=(const makingSlot&) = delete;
};

}  // namespace

std::shared_ptr<CroppedStore> NewCroppedStore(std::shared_ptr<webresource::Cache> imageStore, int size) {
    return std::make_shared<CroppedStore>(std::move(imageStore), size);
}

namespace {

// Whether a decoded stored picture is still the picture that `id` names.
bool namedBy(const bitmap::Picture& decoded, const std::string& id) {
    const auto expected = webresource::decodeID(id);
    return !expected || bitmap::Similarity(*expected, bitmap::ComputeHash(decoded)) >= webresource::minimumSimilarity;
}

}  // namespace

base::Result<std::string> CroppedStore::Fetch(const ImageRegion& imageRegion, webresource::Problem* problem) const {
    auto original = imageStore->Fetch(imageRegion.ImageID, problem);
    if (!original) return base::fail("Fetch couldn't get image ({})", original.error());
    {
        const makingSlot slot;
        auto decoded = bitmap::Decode(*original);
        // A picture this process downloaded was checked then; a stored one is checked here.
        if (decoded && (imageStore->Checked(imageRegion.ImageID, *original) || namedBy(*decoded, imageRegion.ImageID))) {
            auto icon = createIconHeld(*decoded, imageRegion.Region);
            if (!icon) return base::fail("Fetch couldn't create icon ({})", icon.error());
            return icon;
        }
    }
    // Damaged or overwritten since it was stored: downloaded again from its address (a download checks what it
    // gets), outside the making slot. Without an address the stored picture is all there is.
    webresource::Problem replacing;
    auto replaced = imageStore->Replace(imageRegion.ImageID, &replacing);
    if (!replaced && replacing.kind != webresource::Problem::Kind::NoAddress) {
        if (problem != nullptr) *problem = std::move(replacing);
        return base::fail("Fetch couldn't get image ({})", replaced.error());
    }
    auto icon = createIcon(replaced ? *replaced : *original, imageRegion.Region);
    if (!icon) return base::fail("Fetch couldn't create icon ({})", icon.error());
    return icon;
}

base::Result<std::string> CroppedStore::createIcon(std::string_view serializedOriginal, const Region& region) const {
    const makingSlot slot;
    auto decoded = bitmap::Decode(serializedOriginal);
    if (!decoded) return base::fail("cropAndScale couldn't decode image ({})", decoded.error());
    return createIconHeld(*decoded, region);
}

base::Result<std::string> CroppedStore::createIconHeld(const bitmap::Picture& decodedPicture, const Region& region) const {
    const bitmap::Picture* decoded = &decodedPicture;
    if (region.Size < 1) return base::fail("cropAndScale found an empty region of size {}", region.Size);
    if (region.Size > maximumRegionSize) {
        return base::fail("cropAndScale found a region of size {} larger than {}", region.Size, maximumRegionSize);
    }
    const std::string& format = decoded->format;
    try {
        // The region is in the picture's coordinates; the pixels start at its minimum corner (a GIF's first
        // frame may sit anywhere on its logical screen). The square is scaled without being made whole, and the
        // picture converted a row of the square at a time. The filled form's canvas is that of the decoded pixels.
        auto scaled = region.Filled ? scaleFilled(*decoded, region, size)
                                    : bitmap::ScaleSquare(*decoded, shiftedDown(region.Left, decoded->bounds.x0),
                                                          shiftedDown(region.Top, decoded->bounds.y0),
                                                          static_cast<int>(region.Size), size, size);
        if (!scaled) return base::fail("cropAndScale couldn't scale image ({})", scaled.error());
        const std::string_view written = iconFormat(format);
        if (written != "gif" && written != "png" && written != "jpeg") {
            return base::fail("cropAndScale found unknown format: {}", format);
        }
        auto encoded = bitmap::Encode(*scaled, written);
        if (!encoded) return base::fail("cropAndScale couldn't encode image ({})", encoded.error());
        return encoded;
    } catch (const std::bad_alloc&) {
        return base::fail("cropAndScale couldn't allocate a {0}x{0} picture", region.Size);
    }
}

}  // namespace icon
