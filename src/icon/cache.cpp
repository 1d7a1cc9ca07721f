#include "icon/cache.hpp"

namespace icon {

std::shared_ptr<Cache> NewCache(std::shared_ptr<CroppedStore> remoteStore,
                                std::shared_ptr<storage::FileStore> localStore) {
    return std::make_shared<Cache>(std::move(remoteStore), std::move(localStore));
}

base::Result<std::vector<ImageRegion>> Cache::IDs() const {
    auto ids = localStore->IDs();
    if (!ids) return base::fail("ids couldn't fetch serialized IDs ({})", ids.error());
    std::vector<ImageRegion> regions;
    for (const std::string& id : *ids) {
        if (auto region = ParseImageRegion(id)) regions.push_back(std::move(*region));
    }
    return regions;
}

base::Result<std::string> Cache::Fetch(const ImageRegion& imageRegion) const {
    const std::string key = imageRegion.Serialize();
    if (localStore->Contains(key)) {
        auto stored = localStore->Fetch(key);
        if (!stored) return base::fail("Fetch couldn't get cached icon ({})", stored.error());
        return stored;
    }
    auto icon = remoteStore->Fetch(imageRegion);
    if (!icon) return base::fail("Fetch couldn't retrieve icon ({})", icon.error());
    if (auto written = localStore->Store(*icon, key); !written) {
        return base::fail("Fetch couldn't store icon ({})", written.error());
    }
    return icon;
}

base::Status Cache::Remove(const ImageRegion& imageRegion) const { return localStore->Remove(imageRegion.Serialize()); }

}  // namespace icon
