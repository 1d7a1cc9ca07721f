/*
 * Hands out icons from a local store keyed by the region's serialized text, and has missing ones
 * made by the remote store and then stored. Fetch returns stored bytes without checking them.
 * FetchDecoded and Open use readChecked, which decodes the file and either records its version in
 * `checked` or removes it so that make can replace it. Open consults that record to skip decoding
 * a file whose version is unchanged.
 */
#include "icon/cache.hpp"

#include "bitmap/codec.hpp"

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
        // The name is kept beside the region because parsing loses its spelling: "a_007_2_5_5"
        // parses to Left 7, which serializes as "a_7_2_5_5". RemoveStored needs the original name
        // to reach the file.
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
    // The outer result reports a store failure; an empty inner value only means that the icon is
    // not there yet.
    if (*stored) return std::move(**stored);
    return make(imageRegion, key);
}

base::Result<bitmap::Picture> Cache::decodeWhole(std::string_view bytes) const {
    auto decoded = bitmap::Decode(bytes);
    if (!decoded) return std::unexpected(decoded.error());
    // With no remote store the edge is 0, and the picture is then checked for consistency but not
    // for size.
    const int edge = remoteStore ? remoteStore->edge() : 0;
    if (!decoded->consistent() || (edge > 0 && (decoded->width() != edge || decoded->height() != edge))) {
        return base::fail("the icon is {}x{}, not {}x{}", decoded->width(), decoded->height(), edge, edge);
    }
    return decoded;
}

std::optional<std::pair<std::string, bitmap::Picture>> Cache::readChecked(const std::string& key,
                                                                          base::OpenedFile& file) const {
    std::string bytes(file.size, '\0');
    std::size_t length = 0;
    // A read may deliver less than was asked for, so it repeats until the buffer is full. An error
    // or an early end leaves `length` short of the file's size.
    while (length < bytes.size()) {
        auto n = file.reader->read(bytes.data() + length, bytes.size() - length);
        if (!n || *n == 0) break;
        length += *n;
    }
    bytes.resize(length);
    auto decoded = decodeWhole(bytes);
    // Decoding alone is not enough: a file that came up short is refused even if the bytes that
    // were read happen to decode.
    if (length == file.size && decoded) {
        std::lock_guard lock(checkedMutex);
        checked.insert_or_assign(key, file.version);
        return std::pair{std::move(bytes), std::move(*decoded)};
    }
    // Cut short, emptied or overwritten: made again below.
    (void)file.reader->close();
    (void)localStore->Remove(key);
    return std::nullopt;
}

base::Result<bitmap::Picture> Cache::FetchDecoded(const ImageRegion& imageRegion, webresource::Problem* problem) const {
    const std::string key = imageRegion.Serialize();
    auto stored = localStore->OpenIfPresent(key);
    if (!stored) return base::fail("Fetch couldn't get cached icon ({})", stored.error());
    if (*stored) {
        if (auto whole = readChecked(key, **stored)) return std::move(whole->second);
    }
    auto made = make(imageRegion, key, problem);
    if (!made) return std::unexpected(made.error());
    // A new icon passes the same check as a stored one, so a wrong size is an error here too.
    return decodeWhole(*made);
}

base::Result<Cache::Opened> Cache::Open(const ImageRegion& imageRegion) const {
    const std::string key = imageRegion.Serialize();
    auto stored = localStore->OpenIfPresent(key);
    if (!stored) return base::fail("Fetch couldn't get cached icon ({})", stored.error());
    if (*stored) {
        {
            // The lock must end with this block: readChecked below locks the same mutex, which is
            // not recursive.
            std::lock_guard lock(checkedMutex);
            const auto seen = checked.find(key);
            if (seen != checked.end() && seen->second == (*stored)->version) return Opened(std::move(**stored));
        }
        // The check has already read from the file, so the bytes it collected are handed out
        // instead of the opened file.
        if (auto whole = readChecked(key, **stored)) return Opened(std::move(whole->first));
    }
    auto made = make(imageRegion, key);
    if (!made) return std::unexpected(made.error());
    return Opened(std::move(*made));
}

bool Cache::Contains(const ImageRegion& imageRegion) const { return localStore->Contains(imageRegion.Serialize()); }

base::Result<std::string> Cache::make(const ImageRegion& imageRegion, const std::string& key,
                                      webresource::Problem* problem) const {
    auto icon = remoteStore->Fetch(imageRegion, problem);
    if (!icon) return base::fail("Fetch couldn't retrieve icon ({})", icon.error());
    // The icon is returned only after it has been stored, so a failed write fails the whole call.
    if (auto written = localStore->Store(*icon, key); !written) {
        return base::fail("Fetch couldn't store icon ({})", written.error());
    }
    return icon;
}

base::Status Cache::Remove(const ImageRegion& imageRegion) const { return localStore->Remove(imageRegion.Serialize()); }

base::Status Cache::RemoveStored(const StoredIcon& icon) const { return localStore->Remove(icon.name); }

}  // namespace icon
