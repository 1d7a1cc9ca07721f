#pragma once
// Icons kept in a local file store under their region's text form, made when missing.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "icon/croppedstore.hpp"
#include "icon/imageregion.hpp"
#include "storage/filestore.hpp"

namespace icon {

class Cache {
public:
    Cache(std::shared_ptr<CroppedStore> remoteStore, std::shared_ptr<storage::FileStore> localStore)
        : remoteStore(std::move(remoteStore)), localStore(std::move(localStore)) {}

    // A stored icon: its file name and the region that name spells (not always in the canonical form).
    struct StoredIcon {
        std::string name;
        ImageRegion region;
    };

    // The regions of the stored icons; names that are no region text are skipped.
    base::Result<std::vector<ImageRegion>> IDs() const;
    base::Result<std::vector<StoredIcon>> StoredIcons() const;
    // The stored icon, or a new one, which is then stored.
    base::Result<std::string> Fetch(const ImageRegion& imageRegion) const;
    // An icon to send: the stored file opened for reading, or the bytes of a new one (then stored).
    using Opened = std::variant<base::OpenedFile, std::string>;
    // As Fetch, but a stored icon is opened rather than read.
    base::Result<Opened> Open(const ImageRegion& imageRegion) const;
    base::Status Remove(const ImageRegion& imageRegion) const;
    // Removes the icon under the file name it has.
    base::Status RemoveStored(const StoredIcon& icon) const;

private:
    // Makes the icon from its picture and stores it under `key`.
    base::Result<std::string> make(const ImageRegion& imageRegion, const std::string& key) const;

    std::shared_ptr<CroppedStore> remoteStore;
    std::shared_ptr<storage::FileStore> localStore;
};

std::shared_ptr<Cache> NewCache(std::shared_ptr<CroppedStore> remoteStore,
                                std::shared_ptr<storage::FileStore> localStore);

}  // namespace icon
