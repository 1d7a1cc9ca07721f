/*
 * Checks the scraper that turns a result page into picture addresses, from the request's query
 * string down to the single text scans. The fixture points the scraper's base address at a
 * loopback server, serves a page there and compares what searchGoogle returns; the plain tests
 * call the scanning functions directly on literal strings. Two small helpers write the metadata
 * element and its JSON body, so that a test varies just the class list or just the body. The base
 * address is shared state: it must be set before a search and reset afterwards, which SetUp and
 * TearDown do.
 */
#include "imagesearch/google.hpp"

#include <gtest/gtest.h>

#include "support/fake_http_server.hpp"

namespace {

using testsupport::FakeHttpServer;

// The attribute is written in double quotes because getClasses finds no class list in any other
// form. The json goes in unescaped, so a "</div>" inside it would end the body early.
std::string meta(std::string_view json, std::string_view classes = "rg_meta notranslate") {
    return "<div class=\"" + std::string(classes) + "\">" + std::string(json) + "</div>";
}

// The url is pasted into the JSON as it stands and so must hold no quote or backslash. The members
// around "ou" are there to be passed over.
std::string ou(std::string_view url) { return "{\"id\":\"x\",\"ou\":\"" + std::string(url) + "\",\"ow\":640}"; }

// A search service on loopback; the built-in host comes back afterwards.
struct SearchFixture : testing::Test {
    FakeHttpServer server;
    void SetUp() override { imagesearch::setSearchBaseURLForTesting(server.baseURL()); }
    void TearDown() override { imagesearch::setSearchBaseURLForTesting(""); }

    std::vector<std::string> search(const std::string& page) {
        server.serve("/search", page);
        auto urls = imagesearch::searchGoogle("q");
        EXPECT_TRUE(urls) << urls.error().message();
        // A failed search yields a list that no test expects. An empty list here would pass for
        // the right answer in the test of a page without metadata.
        return urls.value_or(std::vector<std::string>{"<failed>"});
    }
};

TEST(SearchRequest, EscapesTheQueryAsAFormValue) {
    EXPECT_EQ(imagesearch::escapeFormValue("a b&c"), "a+b%26c");
    EXPECT_EQ(imagesearch::escapeFormValue("AZaz09-_.~"), "AZaz09-_.~");
    // Bytes are escaped one at a time, so the two bytes of a UTF-8 "é" come out as %C3%A9.
    EXPECT_EQ(imagesearch::escapeFormValue("/?=+%\xC3\xA9"), "%2F%3F%3D%2B%25%C3%A9");
    EXPECT_EQ(imagesearch::searchURL("a b&c"),
              "https://" MARROWLUME_SEARCH_HOST "/search?q=a+b%26c&source=lnms&tbm=isch");
}

TEST_F(SearchFixture, SendsTheQueryAndReturnsThePictureAddresses) {
    server.serve("/search", "<html><body><div id=\"x\"><div class=\"rg_meta\">" + ou("http://a/1.png") +
                                "</div></div>" + meta(ou("https://b/2.jpg")) + "</body></html>");
    auto urls = imagesearch::searchGoogle("a b&c");
    ASSERT_TRUE(urls) << urls.error().message();
    EXPECT_EQ(*urls, (std::vector<std::string>{"http://a/1.png", "https://b/2.jpg"}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/search?q=a+b%26c&source=lnms&tbm=isch");
    EXPECT_EQ(requests[0].header("User-Agent").substr(0, 11), "Mozilla/5.0");
}

TEST_F(SearchFixture, RecognisesTheMetadataClassOnlyBetweenSingleSpaces) {
    // Classes are split at single spaces and compared exactly. "a  rg_meta" splits into "a", ""
    // and "rg_meta", so 4 counts, while a tab leaves "a\trg_meta" as one class, which drops 2 and
    // 3. 5 differs in case and 6 has single quotes.
    EXPECT_EQ(search(meta(ou("1"), "a rg_meta b") + meta(ou("2"), "a\trg_meta") + meta(ou("3"), "rg_meta\tb") +
                     meta(ou("4"), "a  rg_meta") + meta(ou("5"), "RG_META") + "<div class='rg_meta'>" + ou("6") +
                     "</div>" + meta(ou("7"), "rg_meta")),
              (std::vector<std::string>{"1", "4", "7"}));
}

TEST_F(SearchFixture, KeepsTheFirstHundredURLs) {
    std::string page;
    for (int i = 0; i < 150; ++i) page += meta(ou("http://p/" + std::to_string(i)));
    const auto urls = search(page);
    ASSERT_EQ(urls.size(), 100u);
    EXPECT_EQ(urls.front(), "http://p/0");
    EXPECT_EQ(urls.back(), "http://p/99");
}

TEST_F(SearchFixture, APageWithoutMetadataGivesNoURLsAndNoError) {
    EXPECT_EQ(search("<html><body><div class=\"other\">{\"ou\":\"x\"}</div></body></html>"), std::vector<std::string>{});
    EXPECT_EQ(search(""), std::vector<std::string>{});
}

TEST_F(SearchFixture, SkipsBodiesThatDoNotParseAndKeepsEmptyAddresses) {
    // A body without "ou" still parses and gives an empty address. HTML entities are not decoded
    // first, so the &quot; body is no JSON and is dropped like "not json".
    EXPECT_EQ(search(meta("not json") + meta("{\"ow\":1}") + meta(ou("x")) + meta("{&quot;ou&quot;:1}")),
              (std::vector<std::string>{"", "x"}));
}

TEST_F(SearchFixture, AnUnclosedElementEndsTheScan) {
    // Without a closing tag there is no body and nothing left to scan, so the text behind the open
    // element is not searched either.
    EXPECT_EQ(search(meta(ou("before")) + "<div class=\"rg_meta\">" + ou("unclosed") + "<p>" + ou("after")),
              std::vector<std::string>{"before"});
}

TEST_F(SearchFixture, ANestedDivCutsTheBody) {
    // The first body ends at the inner element's closing tag and no longer parses.
    EXPECT_EQ(search("<div class=\"rg_meta\">{\"ou\":\"cut\",<div>x</div>\"y\":1}</div>" + meta(ou("whole"))),
              std::vector<std::string>{"whole"});
}

TEST_F(SearchFixture, AFailedDownloadFailsTheSearch) {
    std::string closed;
    {
        // The address outlives its server: at the end of this block nothing listens there any
        // more, so the request cannot be performed.
        FakeHttpServer gone;
        closed = gone.baseURL();
    }
    imagesearch::setSearchBaseURLForTesting(closed);
    auto urls = imagesearch::searchGoogle("q");
    ASSERT_FALSE(urls);
    EXPECT_TRUE(urls.error().message().starts_with("Search couldn't download URL (downlod couldn't perform request ("))
        << urls.error().message();
}

TEST(Scraping, FindsMetadataBodiesInPageOrder) {
    const std::string html = "<div><div class=\"rg_meta\">one</div><div class=\"rg_meta x\">two<div class=\"y\">"
                             "inner</div>tail</div><div class=\"rg_meta\">three";
    EXPECT_EQ(imagesearch::findDIVContent(html),
              (std::vector<std::string_view>{"one", "two<div class=\"y\">inner"}));
}

TEST(Scraping, TagAndBodyScans) {
    auto tag = imagesearch::nextTag("text <divider a=\"1\">rest</div>");
    EXPECT_TRUE(tag.found);
    // The scan looks for the text "<div" and not for a whole tag name, so "<divider" matches too.
    EXPECT_EQ(tag.tag, "<divider a=\"1\">");
    EXPECT_EQ(tag.rest, "rest</div>");
    for (const std::string_view text : {"no tag", "<div class=\"a\"", "<DIV>x"}) {
        tag = imagesearch::nextTag(text);
        EXPECT_FALSE(tag.found) << text;
        EXPECT_EQ(tag.rest, text);
    }

    auto body = imagesearch::nextTagBody("a<b>c</div>d</div>");
    EXPECT_TRUE(body.found);
    EXPECT_EQ(body.body, "a<b>c");
    // The rest begins at the closing tag, not behind it. With no closing tag the rest is empty,
    // unlike nextTag, which hands back the whole text when it finds nothing.
    EXPECT_EQ(body.rest, "</div>d</div>");
    body = imagesearch::nextTagBody("no end");
    EXPECT_FALSE(body.found);
    EXPECT_EQ(body.rest, "");
}

TEST(Scraping, ClassLists) {
    using Classes = std::optional<std::vector<std::string_view>>;
    EXPECT_EQ(imagesearch::getClasses("<div class=\"a  b\">"), (Classes{{"a", "", "b"}}));
    EXPECT_EQ(imagesearch::getClasses("<div id=\"i\" class=\"\">"), (Classes{{""}}));
    EXPECT_EQ(imagesearch::getClasses("<div class='a'>"), std::nullopt);
    EXPECT_EQ(imagesearch::getClasses("<div class=a>"), std::nullopt);
    EXPECT_EQ(imagesearch::getClasses("<div class=\"a>"), std::nullopt);
    EXPECT_TRUE(imagesearch::stringSetContains({"a", "rg_meta"}, "rg_meta"));
    EXPECT_FALSE(imagesearch::stringSetContains({"a", "rg_meta2", "Rg_meta"}, "rg_meta"));
}

TEST(Scraping, ReadsTheAddressMember) {
    struct Case {
        std::string body;
        std::optional<std::string> url;
    };
    // The member name matches in any case and the last string wins, but a null leaves the earlier
    // value: "kept" followed by null stays "kept". No value means that the body is unusable; an
    // empty string means that it parsed without an address. A wrong type fails the body even if a
    // good "ou" follows, and an invalid UTF-8 byte becomes U+FFFD.
    const std::vector<Case> cases = {
        {R"({"ou":"http://a/b.png"})", "http://a/b.png"},
        {R"( {"OU":"upper"} )", "upper"},
        {R"({"oU":"first","Ou":"last"})", "last"},
        {R"({"ou":"kept","ou":null})", "kept"},
        {R"({"ou":"a&amp;b\u0041"})", "a&amp;bA"},
        {R"({"other":{"ou":5},"list":[1,"x"]})", ""},
        {"{}", ""},
        {"null", ""},
        {R"({"ou":null})", ""},
        {"{\"ou\":\"caf\xE9\"}", "caf\xEF\xBF\xBD"},
        {R"({"ou":5})", std::nullopt},
        {R"({"ou":["x"]})", std::nullopt},
        {R"({"ou":{"x":1}})", std::nullopt},
        {R"({"ou":true,"ou":"later"})", std::nullopt},
        {R"("text")", std::nullopt},
        {"[]", std::nullopt},
        {"42", std::nullopt},
        {R"({"ou":"x"} extra)", std::nullopt},
        {R"({"ou":"x")", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(imagesearch::getURL(c.body), c.url) << c.body;
    // Unusable bodies leave no gap, so four bodies give three addresses here and positions in the
    // two lists need not agree.
    EXPECT_EQ(imagesearch::extractURLs({R"({"ou":"a"})", "bad", "null", R"({"ou":"b"})"}),
              (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
