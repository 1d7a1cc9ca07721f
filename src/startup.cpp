#include "startup.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "admin.hpp"
#include "base/allocator.hpp"
#include "base/path.hpp"
#include "base/thread.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/color.hpp"
#include "icon/croppedstore.hpp"
#include "launcher/list/render.hpp"
#include "run.hpp"
#include "storage/filestore.hpp"
#include "webhost/server.hpp"

namespace marrowlume {

using launcher::list::iconBytes;
using launcher::list::iconEdge;

void removeLeftTemporaries() {
    auto home = getHomeDirectory();
    if (!home) return;  // the start fails on it with its own words
    (void)base::removeLeftTemporaries(*home);
    for (const char* name : {"games.txt", "settings.txt"}) {
        const std::string directory = base::replacementDirectory(base::joinPath(*home, name));
        if (directory != *home) (void)base::removeLeftTemporaries(directory, name);
    }
    for (const char* store : {"images", "icons"}) (void)base::removeLeftTemporaries(base::joinPath(*home, store));
}

std::map<std::string, std::string> getImageURLs(const game::Database& database) {
    std::map<std::string, std::string> urls;
    for (const game::GamePtr& g : database.All()) {
        // A definition that kept its icon without an address must not hide the address it came from.
        std::string& url = urls[g->IconImageRegion.ImageID];
        if (!g->IconURL.empty() || url.empty()) url = g->IconURL;
    }
    return urls;
}

base::Result<Caches> openIconCache(std::map<std::string, std::string> imageURLs) {
    auto home = getHomeDirectory();
    if (!home) return base::fail("openIconCache couldn't get home directory ({})", home.error());
    auto remote = webresource::NewRemoteStore(std::move(imageURLs));
    std::vector<std::string> notes(2);
    auto pictures = storage::NewStore(base::joinPath(*home, "images"), &notes[0]);
    if (!pictures) return base::fail("openIconCache couldn't open local image store ({})", pictures.error());
    auto imageCache = webresource::NewCache(remote, *pictures);
    auto cropped = icon::NewCroppedStore(imageCache, 256);
    auto icons = storage::NewStore(base::joinPath(*home, "icons"), &notes[1]);
    if (!icons) return base::fail("openIconCache couldn't open local icon store ({})", icons.error());
    std::erase(notes, std::string());
    return Caches{icon::NewCache(cropped, *icons), imageCache, std::move(notes)};
}

base::Status pruneCache(const icon::Cache& iconCache, webresource::Cache& imageCache, const game::Database& database) {
    std::set<std::string, std::less<>> usedPictures;
    std::set<std::string, std::less<>> usedRegions;
    for (const game::GamePtr& g : database.All()) {
        usedPictures.insert(g->IconImageRegion.ImageID);
        usedRegions.insert(g->IconImageRegion.Serialize());
    }
    auto icons = iconCache.StoredIcons();
    if (!icons) return base::fail("pruneCache couldn't get icon IDs ({})", icons.error());
    std::set<std::string> removedPictures;
    for (const icon::Cache::StoredIcon& icon : *icons) {
        const icon::ImageRegion& region = icon.region;
        // Two stale icons may share a picture: the first removes it, the second finds it gone. A picture already
        // gone (deleted by hand, or a run killed between the two removals) counts as removed.
        if (!usedPictures.contains(region.ImageID) && !removedPictures.contains(region.ImageID)) {
            if (auto removed = imageCache.Remove(region.ImageID); !removed && imageCache.Contains(region.ImageID)) {
                return base::fail("pruneCache couldn't remove image ({})", removed.error());
            }
            removedPictures.insert(region.ImageID);
        }
        if (!usedRegions.contains(region.Serialize())) {
            if (auto removed = iconCache.RemoveStored(icon); !removed) {
                return base::fail("pruneCache couldn't remove icon ({})", removed.error());
            }
        }
    }
    return base::ok();
}

base::Status runAdmin(std::shared_ptr<game::IdentifiedCollection> identifiedCollection,
                      std::shared_ptr<webresource::Cache> imageCache, std::shared_ptr<icon::Cache> iconCache,
                      std::shared_ptr<settings> settings) {
    auto handler = NewAdmin(std::move(identifiedCollection), std::move(iconCache), std::move(imageCache),
                            std::move(settings), fmt::format("http://{}:{}", administrationHost, administrationPort));
    std::map<std::string, webhost::Handler> hosts;
    hosts[administrationHost] = [handler](webhost::Response& response, const webhost::Request& request) {
        handler->ServeHTTP(response, request);
    };
    return webhost::Serve(std::move(hosts), {}, {}, "127.0.0.1", administrationPort, 0);
}

base::Status iconPixels(const icon::Cache& iconCache, const game::InstalledGame& installation,
                        std::span<std::uint8_t> out, webresource::Problem* problem) {
    if (installation.Games.empty()) return base::failText("iconPixels found no game");
    if (out.size() < iconBytes) return base::failText("iconPixels has no room for the icon");
    auto decoded = iconCache.FetchDecoded(installation.Games.front()->IconImageRegion, problem);
    if (!decoded) return std::unexpected(decoded.error());
    if (!decoded->consistent() || decoded->width() != iconEdge || decoded->height() != iconEdge) {
        return base::fail("iconPixels found a {}x{} icon", decoded->width(), decoded->height());
    }
    const bitmap::RowConverter converter(decoded->model, decoded->palette);
    for (int y = 0; y < iconEdge; ++y) {
        converter.convert(bitmap::rowSamples(*decoded, y), iconEdge, out.data() + std::size_t(y) * 4 * iconEdge);
    }
    return base::ok();
}

std::vector<std::uint8_t> iconPixels(const icon::Cache& iconCache, const game::InstalledGame& installation) {
    std::vector<std::uint8_t> pixels(iconBytes);
    if (!iconPixels(iconCache, installation, pixels)) pixels.clear();
    return pixels;
}

std::string tileText(const webresource::Problem& problem) {
    using Kind = webresource::Problem::Kind;
    switch (problem.kind) {
        case Kind::None: break;
        case Kind::NoAddress: return "No picture address";
        case Kind::Unreachable: return "Download failed";
        case Kind::Refused:
            return problem.status == 404 || problem.status == 410 ? "Picture not found"
                                                                   : fmt::format("Refused ({})", problem.status);
        case Kind::NotAPicture: return "Not a picture";
        case Kind::WrongPicture: return "Wrong picture";
    }
    return "No icon";
}

namespace {

// At most this many decoded icons wait for the receiver (64 MiB).
constexpr std::size_t maximumLookAhead = 256;

// "host:port" of an address, lower-case, for counting downloads per host; empty when it has none.
std::string hostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string host(rest);
    for (char& c : host) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return host;
}

// The feeder's shared state. Workers take the installations' icons in list order, the stored ones (and those
// that fail at once) before the ones to download, each download only while its host has fewer than
// feederDownloadsPerHost under way; each decodes into a free slot of one block. The sender hands the icons over
// as they are ready, and a slot is free again once its icon is copied out.
struct iconFeeder {
    std::vector<game::InstalledGamePtr> installations;
    Caches caches;
    std::shared_ptr<IconChannel> channel;
    std::size_t lookAhead = 0;
    base::LargeBlock slots;

    struct ready {
        std::size_t item;
        std::size_t slot;  // of a decoded icon
        bool decoded;
        std::string problem;
    };
    std::mutex mutex;
    std::condition_variable changed;
    bool sorted = false;                  // the work lists below are made
    std::vector<std::size_t> local;       // items needing no download, in list order
    std::vector<std::size_t> remote;      // items to download, in list order
    std::vector<std::string> hosts;       // by item, of the remote ones
    std::size_t nextLocal = 0;
    std::map<std::string, int> downloading;  // per host
    std::vector<std::size_t> freeSlots;
    std::deque<ready> done;
    bool stopped = false;

    std::span<std::uint8_t> slot(std::size_t k) const { return slots.bytes().subspan(k * iconBytes, iconBytes); }

    // Which icons need a download: neither the icon nor its picture is stored, and no record holds it back.
    void sort() {
        std::vector<std::size_t> localItems, remoteItems;
        std::vector<std::string> itemHosts(installations.size());
        for (std::size_t k = 0; k < installations.size(); ++k) {
            const auto& games = installations[k]->Games;
            if (games.empty()) {
                localItems.push_back(k);
                continue;
            }
            const icon::ImageRegion& region = games.front()->IconImageRegion;
            const bool stored = caches.iconCache->Contains(region) || caches.imageCache->Contains(region.ImageID) ||
                                caches.imageCache->HeldBack(region.ImageID);
            if (stored) {
                localItems.push_back(k);
            } else {
                remoteItems.push_back(k);
                itemHosts[k] = hostOf(caches.imageCache->URLFor(region.ImageID).value_or(games.front()->IconURL));
            }
        }
        std::lock_guard lock(mutex);
        local = std::move(localItems);
        remote = std::move(remoteItems);
        hosts = std::move(itemHosts);
        sorted = true;
        changed.notify_all();
    }

    // The next item to work on, under the lock: a stored one first, else a download whose host has room.
    std::optional<std::size_t> pickLocked(bool& isRemote) {
        if (nextLocal < local.size()) {
            isRemote = false;
            return local[nextLocal++];
        }
        for (auto it = remote.begin(); it != remote.end(); ++it) {
            if (downloading[hosts[*it]] < feederDownloadsPerHost) {
                const std::size_t item = *it;
                remote.erase(it);
                isRemote = true;
                return item;
            }
        }
        return std::nullopt;
    }

    bool workLeftLocked() const { return !sorted || nextLocal < local.size() || !remote.empty(); }

    void work() {
        base::lowerThreadPriority();  // the window is being made meanwhile
        for (;;) {
            std::size_t item = 0, slotNumber = 0;
            bool isRemote = false;
            {
                std::unique_lock lock(mutex);
                std::optional<std::size_t> picked;
                changed.wait(lock, [&] {
                    if (stopped || !workLeftLocked()) return true;
                    if (!sorted || freeSlots.empty()) return false;
                    picked = pickLocked(isRemote);
                    return picked.has_value();
                });
                if (!picked) return;  // stopped, or nothing left
                item = *picked;
                slotNumber = freeSlots.back();
                freeSlots.pop_back();
                if (isRemote) ++downloading[hosts[item]];
            }
            webresource::Problem problem;
            bool decoded = true;
            if (isRemote) {
                // The host's turn ends with the download; the icon is made after, beside other downloads.
                const std::string& id = installations[item]->Games.front()->IconImageRegion.ImageID;
                decoded = caches.imageCache->Fetch(id, &problem).has_value();
                std::lock_guard lock(mutex);
                --downloading[hosts[item]];
                changed.notify_all();
            }
            decoded = decoded && iconPixels(*caches.iconCache, *installations[item], slot(slotNumber), &problem);
            std::lock_guard lock(mutex);
            if (!decoded) freeSlots.push_back(slotNumber);
            done.push_back({item, slotNumber, decoded, decoded ? std::string() : tileText(problem)});
            changed.notify_all();
        }
    }

    void send() {
        sort();
        for (std::size_t sent = 0; sent < installations.size(); ++sent) {
            ready next;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !done.empty(); });
                next = std::move(done.front());
                done.pop_front();
            }
            launcher::IconDelivery delivery;
            delivery.item = static_cast<int>(next.item);
            delivery.problem = std::move(next.problem);
            if (next.decoded) {
                const auto pixels = slot(next.slot);
                delivery.pixels.assign(pixels.begin(), pixels.end());
                std::lock_guard lock(mutex);
                freeSlots.push_back(next.slot);  // copied out: free again
                changed.notify_all();
            }
            if (!channel->send(std::move(delivery))) {
                std::lock_guard lock(mutex);
                stopped = true;
                changed.notify_all();
                return;
            }
        }
    }
};

}  // namespace

void startIconFeeder(std::vector<game::InstalledGamePtr> installations, Caches caches,
                     std::shared_ptr<IconChannel> channel, int workers) {
    if (installations.empty()) return;
    auto feeder = std::make_shared<iconFeeder>();
    // Every icon up to the limit is decoded ahead while the window and its GL context are made.
    feeder->lookAhead = std::min(installations.size(), maximumLookAhead);
    feeder->slots = base::LargeBlock(feeder->lookAhead * iconBytes);
    for (std::size_t k = feeder->lookAhead; k > 0; --k) feeder->freeSlots.push_back(k - 1);
    feeder->installations = std::move(installations);
    feeder->caches = std::move(caches);
    feeder->channel = std::move(channel);
    workers = std::max(workers, 1);
    // Nobody joins these threads: they end after the last hand-over, or with the process. The sender first sorts
    // the work (file status calls), off the thread that makes the window.
    for (int i = 0; i < workers; ++i) std::thread([feeder] { feeder->work(); }).detach();
    std::thread([feeder] { feeder->send(); }).detach();
}

base::Result<game::Game> refreshImageID(const game::Game& oldGame, webresource::RemoteStore& imageStore) {
    auto id = imageStore.GetID(oldGame.IconURL);
    if (!id) return base::fail("refreshImageID couldn't get ID ({})", id.error());
    return game::NewGame(oldGame.Name, oldGame.ExecutableFile, oldGame.IdentifierFile,
                         icon::NewImageRegion(id->id, oldGame.IconImageRegion.Region), oldGame.IconURL);
}

base::Status refreshImageIDs(game::Database& database, std::FILE* out) {
    auto remote = webresource::NewRemoteStore({});
    // A shadowed built-in definition is not in use (storing its refreshed copy would replace the user's), and a
    // definition without an address has nothing to refresh.
    std::vector<game::GamePtr> games;
    for (game::GamePtr& g : database.All()) {
        if (!g->IconURL.empty() && database.FindGame(g->IdentifierFile) == g) games.push_back(std::move(g));
    }
    for (size_t number = 0; number < games.size(); ++number) {
        auto refreshed = refreshImageID(*games[number], *remote);
        if (!refreshed) return base::fail("refreshImageIDs couldn't refresh game image ({})", refreshed.error());
        if (auto stored = database.Store(std::move(*refreshed)); !stored) {
            return base::fail("refreshImageIDs couldn't update database ({})", stored.error());
        }
        fmt::print(out, "{} of {}\n", number, games.size());
        std::fflush(out);
    }
    return base::ok();
}

}  // namespace marrowlume
