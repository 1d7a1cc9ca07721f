/*
 * Asks the encyclopedia's API for up to five articles matching a query and returns the URLs of
 * their pictures, best match first. searchWikipedia downloads the answer; wikipediaPictures checks
 * its structure, pairs each picture with its article's rank and sorts the pairs. An answer without
 * "query" is an empty success, and an article without a picture is skipped, but a member of the
 * wrong type fails the whole answer.
 */
#include "imagesearch/wikipedia.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "imagesearch/answer.hpp"
#include "imagesearch/google.hpp"
#include "imagesearch/http.hpp"

#ifndef MARROWLUME_WIKIPEDIA_HOST
#define MARROWLUME_WIKIPEDIA_HOST "en.wikipedia.org"
#endif

namespace imagesearch {
namespace {

// Never destroyed: a search task that outlives a search may still read it while the program ends.
ServiceAddress& address() {
    static auto* service = new ServiceAddress(MARROWLUME_WIKIPEDIA_HOST);
    return *service;
}

}  // namespace

void setWikipediaBaseURLForTesting(std::string baseURL) { address().set(std::move(baseURL)); }

// generator=search picks the articles and prop=pageimages adds each one's original picture, so a
// single request is enough. formatversion=2 makes "pages" an array, which wikipediaPictures
// insists on; the older format uses an object keyed by page id.
std::string wikipediaSearchURL(std::string_view query) {
    return address().get() +
           "/w/api.php?action=query&format=json&formatversion=2&generator=search&gsrnamespace=0&gsrlimit=5&gsrsearch=" +
           escapeFormValue(withoutBoxArt(query)) + "&prop=pageimages&piprop=original";
}

base::Result<std::vector<std::string>> wikipediaPictures(std::string_view answer) {
    auto parsed = parseAnswer(answer);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    if (auto ok = expectKind(*parsed, "the answer", Kind::Object); !ok) return std::unexpected(ok.error());
    auto query = optionalMember(*parsed, "query", Kind::Object);
    if (!query) return std::unexpected(std::move(query.error()));
    if (*query == nullptr) return std::vector<std::string>{};  // nothing found
    auto pages = member(**query, "pages", Kind::Array);
    if (!pages) return std::unexpected(std::move(pages.error()));

    // The order of "pages" need not follow the search rank, which each page carries in "index", so
    // the pairs are collected first and sorted afterwards.
    std::vector<std::pair<std::int64_t, std::string>> pictures;  // search rank, URL
    for (const json& page : **pages) {
        if (auto ok = expectKind(page, "a page", Kind::Object); !ok) return std::unexpected(ok.error());
        // Read before the picture, so a page without a valid index fails the answer even if it has
        // no picture.
        auto index = member(page, "index", Kind::Integer);
        if (!index) return std::unexpected(std::move(index.error()));
        auto original = optionalMember(page, "original", Kind::Object);
        if (!original) return std::unexpected(std::move(original.error()));
        if (*original == nullptr) continue;  // an article without a picture
        auto source = member(**original, "source", Kind::String);
        if (!source) return std::unexpected(std::move(source.error()));
        const auto& url = (*source)->get_ref<const std::string&>();
        // An unusable URL drops only its own page, unlike a wrong type.
        if (!isPictureURL(url)) continue;
        const json& number = **index;
        // The parser stores non-negative integers as unsigned. Values above INT64_MAX are cut to
        // it, because a plain cast would make them negative and sort them first: 2^63 becomes
        // INT64_MAX and sorts last.
        const std::int64_t rank =
            number.is_number_unsigned()
                ? static_cast<std::int64_t>(std::min<std::uint64_t>(number.get<std::uint64_t>(), INT64_MAX))
                : number.get<std::int64_t>();
        // Copies the URL, since url refers into the parsed tree.
        pictures.emplace_back(rank, url);
    }
    // Ranks 3, 1, 2 come out as 1, 2, 3; being stable, the sort keeps pages of equal rank in the
    // order of the answer.
    std::stable_sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> urls;
    urls.reserve(pictures.size());
    for (auto& picture : pictures) urls.push_back(std::move(picture.second));
    return urls;
}

base::Result<std::vector<std::string>> searchWikipedia(std::string_view query) {
    auto answer = downloadAnswer(wikipediaSearchURL(query));
    // As in the store backend, the wording separates a failed download from an answer that could
    // not be read.
    if (!answer) return base::fail("searchWikipedia couldn't download URL ({})", answer.error());
    auto urls = wikipediaPictures(*answer);
    if (!urls) return base::fail("searchWikipedia couldn't read answer ({})", urls.error());
    return urls;
}

}  // namespace imagesearch
