#include "startup.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "admin.hpp"
#include "base/path.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/color.hpp"
#include "icon/croppedstore.hpp"
#include "run.hpp"
#include "storage/filestore.hpp"
#include "webhost/server.hpp"

namespace marrowlume {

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

std::vector<std::uint8_t> iconPixels(const icon::Cache& iconCache, const game::InstalledGame& installation) {
    constexpr int edge = 256;
    if (installation.Games.empty()) return {};
    auto encoded = iconCache.Fetch(installation.Games.front()->IconImageRegion);
    if (!encoded) return {};
    auto decoded = bitmap::Decode(*encoded);
    if (!decoded) return {};
    const auto rgba = bitmap::RGBA(*decoded);
    if (rgba->bounds.width() != edge || rgba->bounds.height() != edge) return {};
    const std::size_t rowBytes = 4 * edge;
    if (rgba->stride < int(rowBytes) || rgba->pixels.size() < std::size_t(rgba->stride) * (edge - 1) + rowBytes) {
        return {};
    }
    std::vector<std::uint8_t> pixels(rowBytes * edge);
    for (int y = 0; y < edge; ++y) {
        std::copy_n(rgba->pixels.data() + std::size_t(y) * rgba->stride, rowBytes, pixels.data() + y * rowBytes);
    }
    return pixels;
}

namespace {

// The feeder's shared state: workers decode into `ready`, at most `lookAhead` icons beyond the one being sent.
struct iconFeeder {
    std::vector<game::InstalledGamePtr> installations;
    std::shared_ptr<icon::Cache> iconCache;
    std::shared_ptr<IconChannel> channel;
    std::size_t lookAhead = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<std::vector<std::uint8_t>>> ready;
    std::size_t nextToDecode = 0;
    std::size_t nextToSend = 0;
    bool stopped = false;

    void decode() {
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
            std::vector<std::uint8_t> pixels = iconPixels(*iconCache, *installations[k]);
            std::lock_guard lock(mutex);
            ready[k] = std::move(pixels);
            changed.notify_all();
        }
    }

    void send() {
        for (std::size_t k = 0; k < installations.size(); ++k) {
            std::vector<std::uint8_t> pixels;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return ready[k].has_value(); });
                pixels = std::move(*ready[k]);
                ready[k].reset();
                nextToSend = k + 1;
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
    feeder->ready.resize(installations.size());
    feeder->installations = std::move(installations);
    feeder->iconCache = std::move(iconCache);
    feeder->channel = std::move(channel);
    workers = std::max(workers, 1);
    feeder->lookAhead = std::size_t(workers) + 2;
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
