/*
 * Checks how the answers of several search backends become one list: joined in backend order, each
 * address once, a hundred at most, with the first error kept beside whatever the others found.
 * Find runs the real backends against loopback servers, while findWith also takes lambdas, which
 * show the merge without a network. The fixture puts the scraper, the store and the encyclopedia
 * on one server, told apart by path, and a test must serve its pages before it searches. Backends
 * that overrun their time limit are abandoned, so the test that provokes this waits for their
 * tasks itself.
 */
#include "imagesearch/search.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "answers.hpp"
#include "imagesearch/google.hpp"
#include "imagesearch/http.hpp"
#include "support/fake_http_server.hpp"
#include "support/search_services.hpp"

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeResponse;
using URLs = std::vector<std::string>;

constexpr const char* noStoreHits = R"({"total":0,"items":[]})";
constexpr const char* noArticles = R"({"batchcomplete":true})";

std::string resultPage(const URLs& urls) {
    std::string page = "<html><body>";
    for (const std::string& url : urls) page += "<div class=\"rg_meta\">{\"ou\":\"" + url + "\"}</div>";
    return page + "</body></html>";
}

// All three services on one loopback server.
struct FindFixture : testing::Test {
    FakeHttpServer server;
    // Built from the server's address, so it must stay declared below the server: members are
    // initialised in the order of their declaration.
    testsupport::SearchServices services{server.baseURL()};
};

TEST_F(FindFixture, ReturnsTheSearchResults) {
    server.serve("/search", "<div class=\"rg_meta\">{\"ou\":\"http://x/1.png\"}</div>");
    server.serve(testsupport::steamPath, noStoreHits);
    server.serve(testsupport::wikipediaPath, noArticles);
    const auto found = imagesearch::Find("cats");
    // A service that answers with no hits is no failure, so two empty answers leave the error
    // unset.
    EXPECT_FALSE(found.error.has_value());
    EXPECT_EQ(found.URLs, std::vector<std::string>{"http://x/1.png"});
    EXPECT_EQ(server.hits("/search"), 1);
    // The record holds the requests of all the backends, so the scraper's is picked out by its
    // path instead of by its position.
    for (const auto& request : server.requests()) {
        if (request.target.starts_with("/search")) {
            EXPECT_EQ(request.target, "/search?q=cats&source=lnms&tbm=isch");
        }
    }
}

TEST(Find, AFailedSearchGivesAnEmptyListAndItsError) {
    std::string closed;
    {
        testsupport::FakeHttpServer gone;
        closed = gone.baseURL();
    }
    // Every service points at the closed address, yet the error reported is the scraper's, because
    // it stands first in the backend list.
    testsupport::SearchServices services(closed);
    const auto found = imagesearch::Find("cats");
    EXPECT_EQ(found.URLs, std::vector<std::string>{});
    ASSERT_TRUE(found.error.has_value());
    EXPECT_TRUE(found.error->message().starts_with("Search couldn't download URL (")) << found.error->message();
}

TEST(Find, MergesEveryBackendInListOrderWithoutRepeatsAndKeepsTheFirstError) {
    const imagesearch::searchFunction good = [](std::string_view query) {
        return base::Result<std::vector<std::string>>{std::vector<std::string>{std::string(query) + "/1", "2"}};
    };
    const imagesearch::searchFunction other = [](std::string_view) {
        return base::Result<std::vector<std::string>>{std::vector<std::string>{"3", "2", "3", "q/1", "4"}};
    };
    const imagesearch::searchFunction bad = [](std::string_view) -> base::Result<std::vector<std::string>> {
        return base::fail("backend failed");
    };
    const std::chrono::milliseconds limit = imagesearch::backendTimeLimit;
    // The first backend gives q/1 and 2, the second adds just its error, the third adds 3 and 4
    // since its second 3, its 2 and its q/1 are already there, and the last adds nothing.
    auto found = imagesearch::findWith("q", {good, bad, other, good}, limit);
    EXPECT_EQ(found.URLs, (URLs{"q/1", "2", "3", "4"}));
    ASSERT_TRUE(found.error.has_value());
    EXPECT_EQ(found.error->message(), "backend failed");

    found = imagesearch::findWith("q", {}, limit);
    EXPECT_TRUE(found.URLs.empty());
    EXPECT_FALSE(found.error.has_value());
}

TEST_F(FindFixture, MergesTheScraperTheStoreAndTheEncyclopediaInThatOrder) {
    const URLs store = {"https://shared.fastly.steamstatic.com/store_item_assets/steam/apps/620/library_600x900_2x.jpg",
                        "https://shared.fastly.steamstatic.com/store_item_assets/steam/apps/620/library_600x900.jpg"};
    const std::string article = "https://upload.wikimedia.org/wikipedia/en/f/f9/Portal2cover.jpg";
    // The scraper's page repeats one store picture and one article picture; each comes once, where first found.
    server.serve("/search", resultPage({"http://a/1.png", store[1], article}));
    server.serve(testsupport::steamPath, testsupport::savedAnswer("storesearch.json"));
    server.serve(testsupport::wikipediaPath, testsupport::savedAnswer("pageimages.json"));
    const auto found = imagesearch::Find("Portal box art");
    // The streamed message is evaluated just when the check fails, that is when an error is
    // present, so the empty optional is not dereferenced.
    EXPECT_FALSE(found.error.has_value()) << found.error->message();
    // The scraper gives 3, the store 12 less the one already listed, the encyclopedia 3 less one:
    // 16 in all.
    ASSERT_EQ(found.URLs.size(), 3u + 12 - 1 + 3 - 1);
    // store[1] came with the scraper's page, so the store's own part starts with store[0] and goes
    // on with the header picture from the same directory.
    EXPECT_EQ(URLs(found.URLs.begin(), found.URLs.begin() + 5), (URLs{"http://a/1.png", store[1], article, store[0],
                                                                     store[0].substr(0, store[0].rfind('/')) +
                                                                         "/header.jpg"}));
    EXPECT_EQ(found.URLs.back(), "https://upload.wikimedia.org/wikipedia/en/6/6e/Portal_Stories_Mel_cover.jpg");
}

TEST_F(FindFixture, KeepsTheFirstHundredURLs) {
    URLs page;
    for (int i = 0; i < 95; ++i) page.push_back("http://p/" + std::to_string(i));
    server.serve("/search", resultPage(page));
    server.serve(testsupport::steamPath, testsupport::savedAnswer("storesearch.json"));
    server.serve(testsupport::wikipediaPath, testsupport::savedAnswer("pageimages.json"));
    const auto found = imagesearch::Find("Portal");
    // The scraper fills places 0 to 94, the store gets the last five, 95 to 99, and nothing is
    // left for the encyclopedia.
    ASSERT_EQ(found.URLs.size(), 100u);
    EXPECT_EQ(found.URLs[94], "http://p/94");
    EXPECT_EQ(found.URLs[99],
              "https://shared.fastly.steamstatic.com/store_item_assets/steam/apps/400/library_600x900_2x.jpg");
}

TEST_F(FindFixture, OneFailingBackendLeavesTheOthersResultsWithItsError) {
    server.serve("/search", resultPage({"http://a/1.png"}));
    FakeResponse down;
    down.status = 500;
    down.body = "{}";
    server.serve(testsupport::steamPath, down);
    server.serve(testsupport::wikipediaPath, testsupport::savedAnswer("pageimages.json"));
    const auto found = imagesearch::Find("Portal");
    // One address from the scraper and three from the encyclopedia; the failed store takes nothing
    // away from them.
    EXPECT_EQ(found.URLs.size(), 4u);
    EXPECT_EQ(found.URLs.front(), "http://a/1.png");
    ASSERT_TRUE(found.error.has_value());
    EXPECT_EQ(found.error->message(), "searchSteam couldn't download URL (the service answered with status 500)");
}

TEST_F(FindFixture, AStalledBackendIsCutAtItsLimitWhileTheOthersAnswer) {
    server.serve("/search", resultPage({"http://a/1.png"}));
    server.serve(testsupport::wikipediaPath, testsupport::savedAnswer("pageimages.json"));
    // The stalling store has a server of its own, held by pointer, so that it can be destroyed in
    // mid-test while the fixture's server lives on.
    auto store = std::make_unique<FakeHttpServer>();
    FakeResponse stalled;
    stalled.stall = FakeResponse::Stall::BeforeHeaders;
    store->serve(testsupport::steamPath, stalled);
    // Moves the store alone; the fixture has already pointed all the services at its own server,
    // so this must come after that.
    imagesearch::setSteamBaseURLForTesting(store->baseURL());
    const auto found = imagesearch::findWith("Portal", imagesearch::searchBackends(), std::chrono::milliseconds(3000));
    // Read before the reset below, which destroys the server and its counters.
    EXPECT_EQ(store->hits(testsupport::steamPath), 1);
    store.reset();  // the stalled connection closes, which ends the abandoned task
    // Must follow the reset: until the connection closes, the abandoned task still hangs on it and
    // this wait would go on with it.
    imagesearch::waitForAbandonedSearchTasks();
    EXPECT_EQ(found.URLs, (URLs{"http://a/1.png", "https://upload.wikimedia.org/wikipedia/en/f/f9/Portal2cover.jpg",
                                "https://upload.wikimedia.org/wikipedia/en/9/9f/Portal_standalonebox.jpg",
                                "https://upload.wikimedia.org/wikipedia/en/6/6e/Portal_Stories_Mel_cover.jpg"}));
    ASSERT_TRUE(found.error.has_value());
    // Backends are numbered from 1 in the message, so the store, second in the list, is backend 2.
    EXPECT_EQ(found.error->message(), "Find couldn't get the answer of backend 2 within 3000 ms");
}

}  // namespace
