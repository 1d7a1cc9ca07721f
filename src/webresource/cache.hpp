#pragma once
// Downloaded pictures kept in a local file store, fetched from the web when missing.

#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <string_view>
#include <string>

#include "base/error.hpp"
#include "storage/filestore.hpp"
#include "webresource/remotestore.hpp"
#include "webresource/unavailable.hpp"

namespace webresource {

class Cache {
public:
    Cache(std::shared_ptr<RemoteStore> remoteStore, std::shared_ptr<storage::FileStore> localStore)
        : remoteStore(std::move(remoteStore)),
          localStore(std::move(localStore)),
          unavailable(this->localStore->filePath(unavailableFileName)) {}

    // Downloads the picture at `url`, stores it under its identifier and returns that identifier.
    base::Result<std::string> GetID(const std::string& url);
    // The stored picture, or the downloaded one, which is then stored. A picture whose download failed lately is
    // not asked for again until its record allows; `problem`, when given, says why a picture could not be had.
    base::Result<std::string> Fetch(const std::string& id, Problem* problem = nullptr);
    // Downloads the picture again and stores it in place of the stored one (which no longer decodes, say); the
    // stored one stays when the download fails.
    base::Result<std::string> Replace(const std::string& id, Problem* problem = nullptr);
    base::Status Remove(const std::string& id);
    // True when the picture is stored.
    bool Contains(const std::string& id) const;
    // The address the picture comes from, when known.
    std::optional<std::string> URLFor(const std::string& id) const;

    // The record of a picture whose download failed and that is not stored.
    std::optional<UnavailablePictures::Record> Unavailable(const std::string& id);
    // Whether the web may not be asked for the picture now (its last download failed lately).
    bool HeldBack(const std::string& id);
    // Forgets that the picture's download failed, so the next fetch asks the web at once.
    void Retry(const std::string& id);
    // Where the stores' copies that picture addresses name are read (set before the cache is used).
    void setLocalPictures(LocalPictures local) { remoteStore->setLocalPictures(std::move(local)); }
    // Whether `content` is what this process stored as the picture after downloading it and checking it.
    bool Checked(const std::string& id, std::string_view content) const;

private:
    base::Result<std::string> download(const std::string& id, Problem* problem);

    std::shared_ptr<RemoteStore> remoteStore;
    std::shared_ptr<storage::FileStore> localStore;
    UnavailablePictures unavailable;
    mutable std::mutex checkedMutex;
    std::map<std::string, std::size_t, std::less<>> checked;  // identifier -> the stored content's hash
    void markChecked(const std::string& id, std::string_view content);
};

std::shared_ptr<Cache> NewCache(std::shared_ptr<RemoteStore> remoteStore, std::shared_ptr<storage::FileStore> localStore);

}  // namespace webresource
