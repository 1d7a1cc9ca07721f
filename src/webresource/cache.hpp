#pragma once
// Downloaded pictures kept in a local file store, fetched from the web when missing.

#include <memory>
#include <string>

#include "base/error.hpp"
#include "storage/filestore.hpp"
#include "webresource/remotestore.hpp"

namespace webresource {

class Cache {
public:
    Cache(std::shared_ptr<RemoteStore> remoteStore, std::shared_ptr<storage::FileStore> localStore)
        : remoteStore(std::move(remoteStore)), localStore(std::move(localStore)) {}

    // Downloads the picture at `url`, stores it under its identifier and returns that identifier.
    base::Result<std::string> GetID(const std::string& url);
    // The stored picture, or the downloaded one, which is then stored.
    base::Result<std::string> Fetch(const std::string& id);
    base::Status Remove(const std::string& id);
    // True when the picture is stored.
    bool Contains(const std::string& id) const;

private:
    std::shared_ptr<RemoteStore> remoteStore;
    std::shared_ptr<storage::FileStore> localStore;
};

std::shared_ptr<Cache> NewCache(std::shared_ptr<RemoteStore> remoteStore, std::shared_ptr<storage::FileStore> localStore);

}  // namespace webresource
