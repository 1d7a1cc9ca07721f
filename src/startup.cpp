#include "startup.hpp"

#include <algorithm>
#include <condition_variable>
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
    auto pictures = storage::NewStore(base::joinPath(*home, "images"));
    if (!pictures) return base::fail("openIconCache couldn't open local image store ({})", pictures.error());
    auto imageCache = webresource::NewCache(remote, *pictures);
    auto cropped = icon::NewCroppedStore(imageCache, 256);
    auto icons = storage::NewStore(base::joinPath(*home, "icons"));
    if (!icons) return base::fail("openIconCache couldn't open local icon store ({})", icons.error());
    return Caches{icon::NewCache(cropped, *icons), imageCache};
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

bool iconPixels(const icon::Cache& iconCache, const game::InstalledGame& installation, std::span<std::uint8_t> out) {
    if (installation.Games.empty() || out.size() < iconBytes) return false;
    auto encoded = iconCache.Fetch(installation.Games.front()->IconImageRegion);
    if (!encoded) return false;
    auto decoded = bitmap::Decode(*encoded);
    if (!decoded || !decoded->consistent() || decoded->width() != iconEdge || decoded->height() != iconEdge) {
        return false;
    }
    const bitmap::RowConverter converter(decoded->model, decoded->palette);
    for (int y = 0; y < iconEdge; ++y) {
        converter.convert(bitmap::rowSamples(*decoded, y), iconEdge, out.data() + std::size_t(y) * 4 * iconEdge);
    }
    return true;
}

std::vector<std::uint8_t> iconPixels(const icon::Cache& iconCache, const game::InstalledGame& installation) {
    std::vector<std::uint8_t> pixels(iconBytes);
    if (!iconPixels(iconCache, installation, pixels)) pixels.clear();
    return pixels;
}

namespace {

// At most this many decoded icons wait for the receiver (64 MiB).
constexpr std::size_t maximumLookAhead = 256;

// The feeder's shared state: workers decode icon k into slot k mod `lookAhead` of one block, at most
// `lookAhead` icons beyond the one being sent; the sender copies each slot out in list order.
struct iconFeeder {
    std::vector<game::InstalledGamePtr> installations;
    std::shared_ptr<icon::Cache> iconCache;
    std::shared_ptr<IconChannel> channel;
    std::size_t lookAhead = 0;
    base::LargeBlock slots;

    enum class slotState : std::uint8_t { pending, decoded, failed };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<slotState> states;
    std::size_t nextToDecode = 0;
    std::size_t nextToSend = 0;
    bool stopped = false;

    std::span<std::uint8_t> slot(std::size_t k) const {
        return slots.bytes().subspan((k % lookAhead) * iconBytes, iconBytes);
    }

    void decode() {
        base::lowerThreadPriority();  // the window is being made meanwhile
        for (;;) {
            std::size_t k;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stopped || nextToDecode >= installations.size() || nextToDecode < nextToSend + lookAhead;
                });
                if (stopped || nextToDecode >= installations.size()) return;
                k = nextToDecode++;
            }
            const bool decoded = iconPixels(*iconCache, *installations[k], slot(k));
            std::lock_guard lock(mutex);
            states[k] = decoded ? slotState::decoded : slotState::failed;
            changed.notify_all();
        }
    }

    void send() {
        for (std::size_t k = 0; k < installations.size(); ++k) {
            bool decoded;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return states[k] != slotState::pending; });
                decoded = states[k] == slotState::decoded;
            }
            std::vector<std::uint8_t> pixels;
            if (decoded) pixels.assign(slot(k).begin(), slot(k).end());
            {
                std::lock_guard lock(mutex);
                nextToSend = k + 1;  // the slot is free again
                changed.notify_all();
            }
            if (!channel->send(std::move(pixels))) {
                std::lock_guard lock(mutex);
                stopped = true;
                changed.notify_all();
                return;
            }
        }
    }
};

}  // namespace

void startIconFeeder(std::vector<game::InstalledGamePtr> installations, std::shared_ptr<icon::Cache> iconCache,
                     std::shared_ptr<IconChannel> channel, int workers) {
    if (installations.empty()) return;
    auto feeder = std::make_shared<iconFeeder>();
    feeder->states.resize(installations.size(), iconFeeder::slotState::pending);
    // Every icon up to the limit is decoded ahead while the window and its GL context are made.
    feeder->lookAhead = std::min(installations.size(), maximumLookAhead);
    feeder->slots = base::LargeBlock(feeder->lookAhead * iconBytes);
    feeder->installations = std::move(installations);
    feeder->iconCache = std::move(iconCache);
    feeder->channel = std::move(channel);
    workers = std::max(workers, 1);
    // Nobody joins these threads: they end after the last hand-over, or with the process.
    for (int i = 0; i < workers; ++i) std::thread([feeder] { feeder->decode(); }).detach();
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
