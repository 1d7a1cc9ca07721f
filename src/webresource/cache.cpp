/*
 * Looks a picture up in the local store first and goes to the remote store on a miss, on a forced
 * replacement or when only an address is given. Two side tables follow each download: the failure
 * records in unavailable, and checked, which maps an identifier to the hash of what was stored. A
 * download that arrives clears the failure record, and is marked as checked only after the local
 * store has taken it. While a record forbids it, download returns before the remote store is
 * asked. checkedMutex guards the hash table alone.
 */
#include "webresource/cache.hpp"

#include "webresource/http.hpp"

namespace webresource {

std::shared_ptr<Cache> NewCache(std::shared_ptr<RemoteStore> remoteStore, std::shared_ptr<storage::FileStore> localStore) {
    return std::make_shared<Cache>(std::move(remoteStore), std::move(localStore));
}

// The identifier comes back with the content, so no failure record can be consulted beforehand;
// one that exists for it is cleared afterwards.
base::Result<std::string> Cache::GetID(const std::string& url) {
    auto remote = remoteStore->GetID(url);
    if (!remote) return base::fail("Store couldn't download url content ({})", remote.error());
    if (auto stored = localStore->Store(remote->content, remote->id); !stored) {
        return base::fail("Store couldn't write content ({})", stored.error());
    }
    unavailable.clear(remote->id);
    markChecked(remote->id, remote->content);
    return std::move(remote->id);
}

base::Result<std::string> Cache::Fetch(const std::string& id, Problem* problem) {
    auto local = localStore->FetchIfPresent(id);
    // A failing store and a missing picture are kept apart: a read error ends the call, and only
    // an empty optional starts a download.
    if (!local) return base::fail("Fetch couldn't get element with the specified ID ({})", local.error());
    if (*local) return std::move(**local);
    return download(id, problem);
}

base::Result<std::string> Cache::Replace(const std::string& id, Problem* problem) { return download(id, problem); }

base::Result<std::string> Cache::download(const std::string& id, Problem* problem) {
    // Without an address no failure record can be consulted or written, and the remote store alone
    // decides the outcome.
    const std::optional<std::string> url = remoteStore->urlFor(id);
    if (url) {
        if (auto record = unavailable.forbidding(id, *url, UnavailablePictures::now())) {
            if (problem != nullptr) *problem = {record->kind, record->why};
            return base::fail("Fetch couldn't get remote store entry (the picture at {} is unavailable: {})", *url,
                              record->why);
        }
    }
    // Filled even when the caller passes no problem, because the failure record needs the cause
    // too.
    Problem found;
    auto remote = remoteStore->Fetch(id, &found);
    if (!remote) {
        // A download that the program's end cut short says nothing of the picture.
        if (url && found.kind != Problem::Kind::NoAddress && !downloadsCancelled()) {
            unavailable.failed(id, *url, found, UnavailablePictures::now());
        }
        if (problem != nullptr) *problem = std::move(found);
        return base::fail("Fetch couldn't get remote store entry ({})", remote.error());
    }
    // Cleared before the local write, so a disk error does not leave the picture held back.
    unavailable.clear(id);
    if (auto stored = localStore->Store(*remote, id); !stored) {
        return base::fail("Fetch couldn't store entry locally ({})", stored.error());
    }
    markChecked(id, *remote);
    return remote;
}

base::Status Cache::Remove(const std::string& id) { return localStore->Remove(id); }

bool Cache::Contains(const std::string& id) const { return localStore->Contains(id); }

std::optional<std::string> Cache::URLFor(const std::string& id) const { return remoteStore->urlFor(id); }

std::optional<UnavailablePictures::Record> Cache::Unavailable(const std::string& id) {
    auto record = unavailable.find(id);  // most pictures have none: no file status asked for them
    if (!record || Contains(id)) return std::nullopt;
    return record;
}

bool Cache::HeldBack(const std::string& id) {
    const std::optional<std::string> url = remoteStore->urlFor(id);
    return url && unavailable.forbidding(id, *url, UnavailablePictures::now()).has_value();
}

void Cache::Retry(const std::string& id) { unavailable.clear(id); }

void Cache::markChecked(const std::string& id, std::string_view content) {
    // std::hash may give other values in another run, so it serves comparisons within this process
    // only. Hashing before the lock keeps large contents from holding up other threads.
    const std::size_t hash = std::hash<std::string_view>{}(content);
    std::lock_guard lock(checkedMutex);
    checked.insert_or_assign(id, hash);
}

bool Cache::Checked(const std::string& id, std::string_view content) const {
    const std::size_t hash = std::hash<std::string_view>{}(content);
    std::lock_guard lock(checkedMutex);
    const auto found = checked.find(id);
    return found != checked.end() && found->second == hash;
}

}  // namespace webresource
