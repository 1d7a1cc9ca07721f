/*
 * Runs both picture searches against a local server that plays saved or hand-written answers, and
 * compares the addresses they return and the requests they send. A SearchServices object sends the
 * searches to that server as long as it lives; without one, the URL builders name the public
 * hosts. Each search goes the same way: build the URL from the query, download, read the JSON,
 * then keep the usable addresses. An error text names the search and the step that failed.
 */
#include <gtest/gtest.h>

#include "answers.hpp"
#include "imagesearch/http.hpp"
#include "imagesearch/steam.hpp"
#include "imagesearch/wikipedia.hpp"
#include "support/fake_http_server.hpp"
#include "support/search_services.hpp"

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeResponse;
using URLs = std::vector<std::string>;

std::string storeFolder(int app) {
    return "https://shared.fastly.steamstatic.com/store_item_assets/steam/apps/" + std::to_string(app) + "/";
}

// The order counts: the tests compare whole lists, so these names must follow the order in which
// the search gives them.
URLs storePictures(int app) {
    const std::string folder = storeFolder(app);
    return {folder + "library_600x900_2x.jpg", folder + "library_600x900.jpg", folder + "header.jpg",
            folder + "capsule_616x353.jpg"};
}

struct BackendFixture : testing::Test {
    // Declared before services, whose constructor needs the server's address; it is also destroyed
    // after it.
    FakeHttpServer server;
    testsupport::SearchServices services{server.baseURL()};
};

TEST(BackendRequest, DropsTheBoxArtSuffixAndEscapesTheQuery) {
    EXPECT_EQ(imagesearch::steamSearchURL("Half-Life 2: Episode One box art"),
              "https://" MARROWLUME_STEAM_HOST "/api/storesearch/?term=Half-Life+2%3A+Episode+One&l=english&cc=US");
    // The accented letter is two bytes in UTF-8, C3 A9, and each is escaped by itself. The & has
    // to become %26, or it would end the search term and start a new parameter.
    EXPECT_EQ(imagesearch::wikipediaSearchURL("Caf\xC3\xA9 & Co BOX Art"),
              "https://" MARROWLUME_WIKIPEDIA_HOST
              "/w/api.php?action=query&format=json&formatversion=2&generator=search&gsrnamespace=0&gsrlimit=5"
              "&gsrsearch=Caf%C3%A9+%26+Co&prop=pageimages&piprop=original");
    // The suffix is a space and "box art" in any letter case, and only at the very end: a query
    // that lacks the space or has one after it stays whole. The suffix alone leaves an empty
    // query.
    const std::pair<std::string_view, std::string_view> queries[] = {
        {"Portal box art", "Portal"}, {"Portal Box ART", "Portal"}, {" box art", ""},          {"box art", "box art"},
        {"Portalbox art", "Portalbox art"}, {"box art Portal", "box art Portal"}, {"Portal box art ", "Portal box art "},
    };
    for (const auto& [query, sent] : queries) EXPECT_EQ(imagesearch::withoutBoxArt(query), sent) << query;
}

TEST(BackendAnswers, OnlyShortHttpURLsAreTaken) {
    const std::pair<std::string, bool> cases[] = {
        {"https://a/b.jpg", true},
        {"http://a/b.jpg", true},
        {"HTTPS://a", true},
        {"https://a/" + std::string(2038, 'x'), true},  // 2,048 bytes
        {"https://a/" + std::string(2039, 'x'), false},
        {"ftp://a/b.jpg", false},
        {"javascript:alert(1)", false},
        {"//a/b.jpg", false},
        {"https://", false},
        {"https:///b.jpg", false},
        {"https://a/b c.jpg", false},
        {"https://a/b\n.jpg", false},
        {"", false},
    };
    for (const auto& [text, taken] : cases) EXPECT_EQ(imagesearch::isPictureURL(text), taken) << text;
}

TEST_F(BackendFixture, TheStoreGivesFourCoversOfEachOfItsFirstFiveHits) {
    server.serve(testsupport::steamPath, testsupport::savedAnswer("storesearch.json"));
    auto urls = imagesearch::searchSteam("Portal box art");
    ASSERT_TRUE(urls) << urls.error().message();
    // Of the first five hits, the bundle has no thumbnail and one thumbnail is not https.
    URLs expected;
    // Two of five hits drop out, leaving three apps with four covers each: 12 addresses, grouped
    // by app in the order of the hits.
    for (const int app : {620, 400, 1255980}) {
        for (std::string& url : storePictures(app)) expected.push_back(std::move(url));
    }
    EXPECT_EQ(*urls, expected);
    const auto requests = server.requests();
    // A single request: the cover addresses are put together from the thumbnail's folder and not
    // tried out. The assertion stops the test before requests[0] could be read from an empty list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/storesearch/?term=Portal&l=english&cc=US");
    EXPECT_EQ(requests[0].header("User-Agent").substr(0, 11), "Mozilla/5.0");
}

TEST_F(BackendFixture, TheEncyclopediaGivesTheArticlesPicturesInSearchOrder) {
    FakeResponse answer;
    answer.body = testsupport::savedAnswer("pageimages.json");
    answer.contentType = "application/json; charset=utf-8";
    // The body goes out compressed, so it has to be unpacked before the JSON can be read.
    answer.gzip = true;
    server.serve(testsupport::wikipediaPath, answer);
    auto urls = imagesearch::searchWikipedia("portal box art");
    ASSERT_TRUE(urls) << urls.error().message();
    EXPECT_EQ(*urls, (URLs{"https://upload.wikimedia.org/wikipedia/en/f/f9/Portal2cover.jpg",
                           "https://upload.wikimedia.org/wikipedia/en/9/9f/Portal_standalonebox.jpg",
                           "https://upload.wikimedia.org/wikipedia/en/6/6e/Portal_Stories_Mel_cover.jpg"}));
    EXPECT_EQ(server.requests().at(0).target,
              "/w/api.php?action=query&format=json&formatversion=2&generator=search&gsrnamespace=0&gsrlimit=5"
              "&gsrsearch=portal&prop=pageimages&piprop=original");
}

TEST_F(BackendFixture, TheStoresThumbnailFolderLosesItsQueryAndLastSegment) {
    const std::pair<std::string, URLs> cases[] = {
        {R"({"items":[{"tiny_image":"https://cdn.test/a/b/c.jpg?x=/y#z"}]})",
         {"https://cdn.test/a/b/library_600x900_2x.jpg", "https://cdn.test/a/b/library_600x900.jpg",
          "https://cdn.test/a/b/header.jpg", "https://cdn.test/a/b/capsule_616x353.jpg"}},
        {R"({"items":[{"tiny_image":"https://cdn.test?x=/y/z"},{"tiny_image":"ftp://cdn.test/a/b.jpg"}]})", {}},
        // A scheme in any letter case is https; the addresses made from it spell it in lower case.
        {R"({"items":[{"tiny_image":"HtTpS://cdn.test/a/c.jpg"}]})",
         {"https://cdn.test/a/library_600x900_2x.jpg", "https://cdn.test/a/library_600x900.jpg",
          "https://cdn.test/a/header.jpg", "https://cdn.test/a/capsule_616x353.jpg"}},
        {R"({"total":0,"items":[]})", {}},
    };
    for (const auto& [answer, expected] : cases) {
        server.serve(testsupport::steamPath, answer);
        auto urls = imagesearch::searchSteam("q");
        ASSERT_TRUE(urls) << answer << ": " << urls.error().message();
        EXPECT_EQ(*urls, expected) << answer;
    }
    // No "query" member means no hits and isn't an error, unlike a "query" without "pages" in the
    // next test.
    server.serve(testsupport::wikipediaPath, R"({"batchcomplete":true})");
    EXPECT_EQ(imagesearch::searchWikipedia("q"), URLs{});
}

TEST_F(BackendFixture, BrokenAnswersGiveTheBackendsError) {
    struct Case {
        std::string_view path;
        std::string body;
        int status;
        std::string error;
    };
    const std::string steamRead = "searchSteam couldn't read answer (";
    const std::string wikiRead = "searchWikipedia couldn't read answer (";
    // The bodies sent with 503 and 404 would give empty lists without error at status 200, so
    // those cases show that the status decides. A page needs its index even when it has no
    // picture.
    const Case cases[] = {
        {testsupport::steamPath, "not json", 200, steamRead + "malformed JSON ([json.exception.parse_error.101]"},
        {testsupport::steamPath, "", 200, steamRead + "malformed JSON ("},
        {testsupport::steamPath, "[]", 200, steamRead + "the answer is not an object)"},
        {testsupport::steamPath, R"({"total":0})", 200, steamRead + "missing member \"items\")"},
        {testsupport::steamPath, R"({"items":{}})", 200, steamRead + "member \"items\" is not an array)"},
        {testsupport::steamPath, R"({"items":[7]})", 200, steamRead + "an item is not an object)"},
        {testsupport::steamPath, R"({"items":[{"tiny_image":7}]})", 200,
         steamRead + "member \"tiny_image\" is not a string)"},
        {testsupport::steamPath, R"({"total":0,"items":[]})", 503,
         "searchSteam couldn't download URL (the service answered with status 503)"},
        {testsupport::wikipediaPath, "{\"query\":", 200, wikiRead + "malformed JSON ("},
        {testsupport::wikipediaPath, R"({"query":[]})", 200, wikiRead + "member \"query\" is not an object)"},
        {testsupport::wikipediaPath, R"({"query":{}})", 200, wikiRead + "missing member \"pages\")"},
        {testsupport::wikipediaPath, R"({"query":{"pages":[{"title":"x"}]}})", 200,
         wikiRead + "missing member \"index\")"},
        {testsupport::wikipediaPath, R"({"query":{"pages":[{"index":"1"}]}})", 200,
         wikiRead + "member \"index\" is not an integer)"},
        {testsupport::wikipediaPath, R"({"query":{"pages":[{"index":1,"original":"x"}]}})", 200,
         wikiRead + "member \"original\" is not an object)"},
        {testsupport::wikipediaPath, R"({"query":{"pages":[{"index":1,"original":{"width":1}}]}})", 200,
         wikiRead + "missing member \"source\")"},
        {testsupport::wikipediaPath, R"({"query":{"pages":[{"index":1,"original":{"source":null}}]}})", 200,
         wikiRead + "member \"source\" is not a string)"},
        {testsupport::wikipediaPath, "{}", 404,
         "searchWikipedia couldn't download URL (the service answered with status 404)"},
    };
    for (const Case& c : cases) {
        FakeResponse response;
        response.body = c.body;
        response.status = c.status;
        server.serve(std::string(c.path), response);
        auto urls = c.path == testsupport::steamPath ? imagesearch::searchSteam("q") : imagesearch::searchWikipedia("q");
        ASSERT_FALSE(urls) << c.body;
        // Only the beginning is compared, since some expected texts stop where the parser's own
        // wording goes on.
        EXPECT_TRUE(urls.error().message().starts_with(c.error)) << c.body << ": " << urls.error().message();
    }
}

TEST(BackendFailure, AnUnreachableServiceGivesTheDownloadError) {
    std::string closed;
    {
        // Started only to obtain an address, then destroyed at the end of the block, so the server
        // no longer listens there when the searches run.
        FakeHttpServer gone;
        closed = gone.baseURL();
    }
    testsupport::SearchServices services(closed);
    const auto steam = imagesearch::searchSteam("q");
    ASSERT_FALSE(steam);
    EXPECT_TRUE(steam.error().message().starts_with("searchSteam couldn't download URL (")) << steam.error().message();
    const auto wikipedia = imagesearch::searchWikipedia("q");
    ASSERT_FALSE(wikipedia);
    EXPECT_TRUE(wikipedia.error().message().starts_with("searchWikipedia couldn't download URL ("));
}

}  // namespace
