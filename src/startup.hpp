#pragma once
// The normal run's caches and their pruning, the administration service, and picture identifier refreshing.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "game/database.hpp"
#include "game/identity.hpp"
#include "icon/cache.hpp"
#include "webhost/server.hpp"
#include "settings.hpp"
#include "webresource/cache.hpp"
#include "webresource/remotestore.hpp"

namespace marrowlume {

// Removes what interrupted writes left in the home directory (temporaries of games.txt and settings.txt, also
// where links lead, and of stored pictures and icons); a temporary whose writer still runs stays.
void removeLeftTemporaries();

// Picture identifier to the URL it came from; later games win, so user definitions beat built-in ones.
std::map<std::string, std::string> getImageURLs(const game::Database& database);

struct Caches {
    std::shared_ptr<icon::Cache> iconCache;
    std::shared_ptr<webresource::Cache> imageCache;
    std::vector<std::string> notes{};  // what opening the stores had to mend, a line each for the console
};
base::Result<Caches> openIconCache(std::map<std::string, std::string> imageURLs);

// Removes icons whose region no game uses, and their pictures when no game uses the picture at all.
base::Status pruneCache(const icon::Cache& iconCache, webresource::Cache& imageCache, const game::Database& database);

inline constexpr const char* administrationHost = "localhost";
inline constexpr int administrationPort = 1122;

// The administration service while it serves; stop() ends it (a request at work finishes first).
struct AdminService {
    std::unique_ptr<webhost::Server> server;
    void stop() {
        if (server) server->stop();
    }
};

// Starts the administration service on 127.0.0.1 and returns once it listens. `changed` is called after every
// change that the panel makes to the catalogue or to a picture.
base::Result<AdminService> runAdmin(std::shared_ptr<game::IdentifiedCollection> identifiedCollection,
                                    std::shared_ptr<webresource::Cache> imageCache,
                                    std::shared_ptr<icon::Cache> iconCache, std::shared_ptr<settings> settings,
                                    std::function<void()> changed = {});

// One installation's icon as pixels: fetched from the icon cache (made and downloaded if missing; a
// stored icon or picture that does not decode is made or downloaded again), decoded and converted to RGBA into
// the first 256 x 256 x 4 bytes of `out`. Fails when any step fails or the icon is not 256 x 256; `problem`,
// when given, then says what became of the icon's picture.
base::Status iconPixels(const icon::Cache& iconCache, const game::InstalledGame& installation,
                        std::span<std::uint8_t> out, webresource::Problem* problem = nullptr);
// The same in a new buffer: empty on failure.
std::vector<std::uint8_t> iconPixels(const icon::Cache& iconCache, const game::InstalledGame& installation);

// What a tile says of an icon that could not be had.
std::string tileText(const webresource::Problem& problem);

// How many pictures the icon feeder downloads at once, and at most from one host.
inline constexpr int feederDownloads = 8;
inline constexpr int feederDownloadsPerHost = 4;

base::Status refreshImageIDs(game::Database& database, std::FILE* out);
base::Result<game::Game> refreshImageID(const game::Game& oldGame, webresource::RemoteStore& imageStore);

}  // namespace marrowlume
