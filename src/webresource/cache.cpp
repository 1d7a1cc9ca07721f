#include "webresource/cache.hpp"

namespace webresource {

std::shared_ptr<Cache> NewCache(std::shared_ptr<RemoteStore> remoteStore, std::shared_ptr<storage::FileStore> localStore) {
    return std::make_shared<Cache>(std::move(remoteStore), std::move(localStore));
}

base::Result<std::string> Cache::GetID(const std::string& url) {
    auto remote = remoteStore->GetID(url);
    if (!remote) return base::fail("Store couldn't download url content ({})", remote.error());
    if (auto stored = localStore->Store(remote->content, remote->id); !stored) {
        return base::fail("Store couldn't write content ({})", stored.error());
    }
    return std::move(remote->id);
}

base::Result<std::string> Cache::Fetch(const std::string& id) {
    auto local = localStore->FetchIfPresent(id);
    if (!local) return base::fail("Fetch couldn't get element with the specified ID ({})", local.error());
    if (*local) return std::move(**local);
    auto remote = remoteStore->Fetch(id);
    if (!remote) return base::fail("Fetch couldn't get remote store entry ({})", remote.error());
    if (auto stored = localStore->Store(*remote, id); !stored) {
        return base::fail("Fetch couldn't store entry locally ({})", stored.error());
    }
    return remote;
}

base::Status Cache::Remove(const std::string& id) { return localStore->Remove(id); }

bool Cache::Contains(const std::string& id) const { return localStore->Contains(id); }

}  // namespace webresource
