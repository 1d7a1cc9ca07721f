#include "imagesearch/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "imagesearch/google.hpp"
#include "support/fake_http_server.hpp"

namespace {

TEST(Find, ReturnsTheSearchResults) {
    testsupport::FakeHttpServer server;
    server.serve("/search", "<div class=\"rg_meta\">{\"ou\":\"http://x/1.png\"}</div>");
    imagesearch::setSearchBaseURLForTesting(server.baseURL());
    const auto found = imagesearch::Find("cats");
    imagesearch::setSearchBaseURLForTesting("");
    EXPECT_FALSE(found.error.has_value());
    EXPECT_EQ(found.URLs, std::vector<std::string>{"http://x/1.png"});
    EXPECT_EQ(server.requests().at(0).target, "/search?q=cats&source=lnms&tbm=isch");
}

TEST(Find, AFailedSearchGivesAnEmptyListAndItsError) {
    std::string closed;
    {
        testsupport::FakeHttpServer gone;
        closed = gone.baseURL();
    }
    imagesearch::setSearchBaseURLForTesting(closed);
    const auto found = imagesearch::Find("cats");
    imagesearch::setSearchBaseURLForTesting("");
    EXPECT_EQ(found.URLs, std::vector<std::string>{});
    ASSERT_TRUE(found.error.has_value());
    EXPECT_TRUE(found.error->message().starts_with("Search couldn't download URL (")) << found.error->message();
}

TEST(Find, MergesEveryBackendAndKeepsTheFirstError) {
    const imagesearch::searchFunction good = [](std::string_view query) {
        return base::Result<std::vector<std::string>>{std::vector<std::string>{std::string(query) + "/1", "2"}};
    };
    const imagesearch::searchFunction bad = [](std::string_view) -> base::Result<std::vector<std::string>> {
        return base::fail("backend failed");
    };
    auto found = imagesearch::findWith("q", {good, bad, good});
    std::sort(found.URLs.begin(), found.URLs.end());
    EXPECT_EQ(found.URLs, (std::vector<std::string>{"2", "2", "q/1", "q/1"}));
    ASSERT_TRUE(found.error.has_value());
    EXPECT_EQ(found.error->message(), "backend failed");

    found = imagesearch::findWith("q", {});
    EXPECT_TRUE(found.URLs.empty());
    EXPECT_FALSE(found.error.has_value());
}

}  // namespace
