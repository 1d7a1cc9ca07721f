#include "icon/cache.hpp"

namespace icon {

std::shared_ptr<Cache> NewCache(std::shared_ptr<CroppedStore> remoteStore,
                                std::shared_ptr<storage::FileStore> localStore) {
    return std::make_shared<Cache>(std::move(remoteStore), std::move(localStore));
}

base::Result<std::vector<Cache::StoredIcon>> Cache::StoredIcons() const {
    auto ids = localStore->IDs();
    if (!ids) return base::fail("ids couldn't fetch serialized IDs ({})", ids.error());
    std::vector<StoredIcon> icons;
    for (std::string& id : *ids) {
        if (auto region = ParseImageRegion(id)) icons.push_back({std::move(id), std::move(*region)});
    }
    return icons;
}

base::Result<std::vector<ImageRegion>> Cache::IDs() const {
    auto icons = StoredIcons();
    if (!icons) return std::unexpected(icons.error());
    std::vector<ImageRegion> regions;
    regions.reserve(icons->size());
    for (StoredIcon& icon : *icons) regions.push_back(std::move(icon.region));
    return regions;
}

base::Result<std::string> Cache::Fetch(const ImageRegion& imageRegion) const {
    const std::string key = imageRegion.Serialize();
    // One open for a stored icon; the remote store only for one that is not there.
    auto stored = localStore->FetchIfPresent(key);
    if (!stored) return base::fail("Fetch couldn't get cached icon ({})", stored.error());
    if (*stored) return std::move(**stored);
    return make(imageRegion, key);
}

base::Result<Cache::Opened> Cache::Open(const ImageRegion& imageRegion) const {
    const std::string key = imageRegion.Serialize();
    auto stored = localStore->OpenIfPresent(key);
    if (!stored) return base::fail("Fetch couldn't get cached icon ({})", stored.error());
    if (*stored) return Opened(std::move(**stored));
    auto made = make(imageRegion, key);
    if (!made) return std::unexpected(made.error());
    return Opened(std::move(*made));
}

base::Result<std::string> Cache::make(const ImageRegion& imageRegion, const std::string& key) const {
    auto icon = remoteStore->Fetch(imageRegion);
    if (!icon) return base::fail("Fetch couldn't retrieve icon ({})", icon.error());
    if (auto written = localStore->Store(*icon, key); !written) {
        return base::fail("Fetch couldn't store icon ({})", written.error());
    }
    return icon;
}

base::Status Cache::Remove(const ImageRegion& imageRegion) const { return localStore->Remove(imageRegion.Serialize()); }

}  // namespace icon

namespace icon {

base::Status Cache::RemoveStored(const StoredIcon& icon) const { return localStore->Remove(icon.name); }

}  // namespace icon
