#pragma once
// Makes icons: a square cropped out of a cached picture, scaled and encoded in the picture's format.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "bitmap/picture.hpp"
#include "icon/imageregion.hpp"
#include "webresource/cache.hpp"

namespace icon {

// The largest square edge that createIcon accepts.
inline constexpr std::int64_t maximumRegionSize = 16384;
// How many icons createIcon makes at the same time; further callers wait.
inline constexpr std::ptrdiff_t maximumIconsMadeAtOnce = 2;

class CroppedStore {
public:
    CroppedStore(std::shared_ptr<webresource::Cache> imageStore, int size)
        : imageStore(std::move(imageStore)), size(size) {}

    // The icon of the region, made from the cached picture. A stored picture that no longer decodes, or that is
    // no longer the picture its identifier names, is downloaded again first. `problem`, when given, says why the
    // picture could not be had.
    base::Result<std::string> Fetch(const ImageRegion& imageRegion, webresource::Problem* problem = nullptr) const;
    base::Result<std::string> createIcon(std::string_view serializedOriginal, const Region& region) const;
    // The edge length of the icons it makes.
    int edge() const { return size; }

private:
    // createIcon of a decoded picture, for a caller that holds a making slot.
    base::Result<std::string> createIconHeld(const bitmap::Picture& decoded, const Region& region) const;

    std::shared_ptr<webresource::Cache> imageStore;
    int size;  // icon edge length
};

std::shared_ptr<CroppedStore> NewCroppedStore(std::shared_ptr<webresource::Cache> imageStore, int size);

}  // namespace icon
