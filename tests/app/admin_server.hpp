/*
 * Builds the whole administration service inside the test process. startAdmin opens settings,
 * database, collection and caches, starts the server, and fills the caller's AdminServer. Its
 * assertions only return early from startAdmin, so a caller has to check for a fatal failure
 * before using the fields.
 */
#pragma once
// The administration service over real HTTP on an ephemeral loopback port, opened for the home in $HOME as the
// normal run opens it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "admin.hpp"
#include "run.hpp"
#include "startup.hpp"
#include "webhost/server.hpp"

namespace testsupport {

struct AdminServer {
    std::shared_ptr<game::IdentifiedCollection> identified;
    std::unique_ptr<webhost::Server> server;
    int port = 0;
};

// With `storeSystem`, the stores' records are that PC's.
inline void startAdmin(AdminServer& started, std::shared_ptr<const stores::System> storeSystem = nullptr) {
    auto settings = marrowlume::openSettings();
    auto database = marrowlume::openDatabase();
    ASSERT_TRUE(settings && database);
    auto collection = game::NewCollection(*settings->getDirectories());
    ASSERT_TRUE(collection) << collection.error().message();
    started.identified = game::NewIdentifiedCollection(*collection, *database);
    auto caches = marrowlume::openIconCache(marrowlume::getImageURLs(**database));
    ASSERT_TRUE(caches);
    // The service needs its own address, and the port is known only once the server has started.
    // The route therefore holds this outer pointer, which is filled last; requests may come only
    // after startAdmin has returned.
    auto handler = std::make_shared<std::shared_ptr<marrowlume::httpHandler>>();
    started.server = std::make_unique<webhost::Server>(
        std::vector<webhost::Host>{{"localhost", [handler](webhost::Response& response, const webhost::Request& request) {
            (*handler)->ServeHTTP(response, request);
        }}},
        std::vector<webhost::Certificate>{}, std::vector<std::shared_ptr<webhost::DomainChallenge>>{});
    // Port 0 lets the system pick a free port, so tests can run side by side.
    ASSERT_TRUE(started.server->Start("127.0.0.1", 0, 0));
    started.port = started.server->httpPort();
    *handler = marrowlume::NewAdmin(started.identified, caches->iconCache, caches->imageCache,
                                    std::make_shared<marrowlume::settings>(*settings),
                                    "http://localhost:" + std::to_string(started.port));
    if (storeSystem) (*handler)->setStoreSystem(std::move(storeSystem));
}

}  // namespace testsupport
