#pragma once
// Icons kept in a local file store under their region's text form, made when missing. A stored icon that is not
// a whole picture of the icon's size is removed and made again.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "bitmap/picture.hpp"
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
    // The icon decoded: the stored one when it decodes whole at the icon's size, else a new one (then stored).
    // `problem`, when given, says why the icon's picture could not be had.
    base::Result<bitmap::Picture> FetchDecoded(const ImageRegion& imageRegion,
                                               webresource::Problem* problem = nullptr) const;
    // An icon to send: the stored file opened for reading, or the bytes of the icon (then stored).
    using Opened = std::variant<base::OpenedFile, std::string>;
    // As Fetch, but a stored icon that this process has seen decode whole, unchanged since, is opened rather
    // than read.
    base::Result<Opened> Open(const ImageRegion& imageRegion) const;
    // Whether the icon is stored (whole or not).
    bool Contains(const ImageRegion& imageRegion) const;
    base::Status Remove(const ImageRegion& imageRegion) const;
    // Removes the icon under the file name it has.
    base::Status RemoveStored(const StoredIcon& icon) const;

    const std::shared_ptr<CroppedStore>& maker() const { return remoteStore; }

private:
    // Makes the icon from its picture and stores it under `key`.
    base::Result<std::string> make(const ImageRegion& imageRegion, const std::string& key,
                                   webresource::Problem* problem = nullptr) const;
    // The decoded icon when `bytes` decode whole at the icon's size.
    base::Result<bitmap::Picture> decodeWhole(std::string_view bytes) const;
    // The stored icon `key` read from its open file and checked; nothing when it is not whole (it is then removed).
    std::optional<std::pair<std::string, bitmap::Picture>> readChecked(const std::string& key,
                                                                       base::OpenedFile& file) const;

    std::shared_ptr<CroppedStore> remoteStore;
    std::shared_ptr<storage::FileStore> localStore;
    // Stored icons seen to decode whole, with the version of the file that did.
    mutable std::mutex checkedMutex;
    mutable std::map<std::string, base::FileReader::Version, std::less<>> checked;
};

std::shared_ptr<Cache> NewCache(std::shared_ptr<CroppedStore> remoteStore,
                                std::shared_ptr<storage::FileStore> localStore);

}  // namespace icon
