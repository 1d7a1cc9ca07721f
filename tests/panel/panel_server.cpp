// The administration service as the normal run starts it, on a free loopback port, for the browser tests.
//
//   panel_server SEARCH_BASE_URL [PC [steam:N]]
//                                  serves the panel for the home directory in $HOME, with every picture search
//                                  service at SEARCH_BASE_URL; prints the port, then serves until standard
//                                  input closes. With PC, the stores' records are those of the fixture PC made
//                                  in that folder, with the Steam and itch pictures at SEARCH_BASE_URL; with
//                                  steam:N, of a PC with N Steam games and their library art, whose library
//                                  the settings then list.
//   panel_server hash FILE...      prints the picture identifier of each picture file

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "admin.hpp"
#include "game/identity.hpp"
#include "game/installation.hpp"
#include "imagesearch/google.hpp"
#include "imagesearch/steam.hpp"
#include "imagesearch/wikipedia.hpp"
#include "run.hpp"
#include "startup.hpp"
#include "stores/finder.hpp"
#include "support/fixture_pc.hpp"
#include "webhost/server.hpp"
#include "webresource/remotestore.hpp"

namespace {

int printHashes(int count, char** files) {
    for (int i = 0; i < count; ++i) {
        auto hash = marrowlume::hashImageFile(files[i]);
        if (!hash) {
            fmt::print("{}\n", hash.error().message());
            return 1;
        }
        fmt::print("{}\n", webresource::encodeID(*hash));
    }
    return 0;
}

base::Status serve(const std::string& searchBaseURL, const std::string& fixturePC, std::string_view kind) {
    std::shared_ptr<const stores::System> storeSystem;
    if (!fixturePC.empty()) {
        auto pc = std::make_shared<stores::FixtureSystem>(fixturePC);
        if (kind.starts_with("steam:")) {
            const std::string library = testsupport::makeSteamPC(*pc, std::stoi(std::string(kind.substr(6))));
            auto settings = marrowlume::openSettings();
            if (!settings) return base::fail("panel_server couldn't open settings ({})", settings.error());
            if (auto set = settings->setDirectories({library}); !set) {
                return base::fail("panel_server couldn't list the library ({})", set.error());
            }
        } else {
            testsupport::makeFixturePC(*pc, searchBaseURL + "/pictures");
        }
        stores::setSteamPictureBaseForTesting(searchBaseURL);
        storeSystem = std::move(pc);
    }
    imagesearch::setSearchBaseURLForTesting(searchBaseURL);
    imagesearch::setSteamBaseURLForTesting(searchBaseURL);
    imagesearch::setWikipediaBaseURLForTesting(searchBaseURL);
    auto settings = marrowlume::openSettings();
    if (!settings) return base::fail("panel_server couldn't open settings ({})", settings.error());
    auto database = marrowlume::openDatabase();
    if (!database) return base::fail("panel_server couldn't open database ({})", database.error());
    auto directories = settings->getDirectories();
    if (!directories) return base::fail("panel_server couldn't get directories ({})", directories.error());
    auto collection = game::NewCollection(*directories);
    if (!collection) return base::fail("panel_server couldn't open the collection ({})", collection.error());
    auto identified = game::NewIdentifiedCollection(*collection, *database);
    auto caches = marrowlume::openIconCache(marrowlume::getImageURLs(**database));
    if (!caches) return base::fail("panel_server couldn't open the icon cache ({})", caches.error());
    if (auto pruned = marrowlume::pruneCache(*caches->iconCache, *caches->imageCache, **database); !pruned) {
        return base::fail("panel_server couldn't prune cache ({})", pruned.error());
    }

    // The handler needs the panel's origin, which needs the port: it is made once the server listens.
    auto handler = std::make_shared<std::atomic<std::shared_ptr<marrowlume::httpHandler>>>();
    webhost::Server server(
        {{marrowlume::administrationHost,
          [handler](webhost::Response& response, const webhost::Request& request) {
              if (auto admin = handler->load()) admin->ServeHTTP(response, request);
          }}},
        {}, {});
    if (auto started = server.Start("127.0.0.1", 0, 0); !started) {
        return base::fail("panel_server couldn't listen ({})", started.error());
    }
    auto admin = marrowlume::NewAdmin(identified, caches->iconCache, caches->imageCache,
                                      std::make_shared<marrowlume::settings>(*settings),
                                      fmt::format("http://{}:{}", marrowlume::administrationHost, server.httpPort()));
    if (storeSystem) admin->setStoreSystem(std::move(storeSystem));
    handler->store(std::move(admin));
    fmt::print("{}\n", server.httpPort());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    server.stop();
    return base::ok();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "hash") return printHashes(argc - 2, argv + 2);
    if (argc < 2 || argc > 4) {
        fmt::print("usage: panel_server SEARCH_BASE_URL [PC [steam:N]] | panel_server hash FILE...\n");
        return 2;
    }
    if (auto served = serve(argv[1], argc >= 3 ? argv[2] : "", argc == 4 ? argv[3] : ""); !served) {
        fmt::print("{}\n", served.error().message());
        return 1;
    }
    return 0;
}
