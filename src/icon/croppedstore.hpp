#pragma once
// Makes icons: a square cropped out of a cached picture, scaled and encoded in the picture's format.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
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

    base::Result<std::string> Fetch(const ImageRegion& imageRegion) const;
    base::Result<std::string> createIcon(std::string_view serializedOriginal, const Region& region) const;

private:
    std::shared_ptr<webresource::Cache> imageStore;
    int size;  // icon edge length
};

std::shared_ptr<CroppedStore> NewCroppedStore(std::shared_ptr<webresource::Cache> imageStore, int size);

}  // namespace icon
