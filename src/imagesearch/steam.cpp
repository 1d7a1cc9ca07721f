/*
 * Asks the store's search API about a query and derives cover picture URLs from the hits.
 * searchSteam downloads the answer and passes it to steamPictures, which checks each JSON level,
 * takes the folder of a hit's thumbnail and appends fixed file names. No request tests the
 * resulting URLs, so a game may lack some of the pictures. A hit without a usable thumbnail is
 * skipped, while a value of the wrong type fails the whole answer.
 */
#include "imagesearch/steam.hpp"

#include <array>
#include <optional>

#include "base/text.hpp"
#include "imagesearch/answer.hpp"
#include "imagesearch/google.hpp"
#include "imagesearch/http.hpp"

#ifndef MARROWLUME_STEAM_HOST
#define MARROWLUME_STEAM_HOST "store.steampowered.com"
#endif

namespace imagesearch {
namespace {

// Never destroyed: a search task that outlives a search may still read it while the program ends.
ServiceAddress& address() {
    // Created on first use; the language makes this initialization safe when several threads
    // arrive together.
    static auto* service = new ServiceAddress(MARROWLUME_STEAM_HOST);
    return *service;
}

// Counts hits by position, skipped ones included, so an answer yields at most 5 × 4 = 20 URLs.
constexpr std::size_t hitsUsed = 5;
// Tall cover first, then the wide ones; each game's folder holds them beside its thumbnail.
constexpr std::array<std::string_view, 4> pictureNames = {"library_600x900_2x.jpg", "library_600x900.jpg",
                                                          "header.jpg", "capsule_616x353.jpg"};

// The thumbnail's https URL up to the last "/" of its path, without query or fragment; the scheme in lower case.
std::optional<std::string> pictureFolder(std::string_view thumbnail) {
    constexpr std::string_view scheme = "https://";
    // isPictureURL also accepts http, so the scheme is compared again to let https alone through.
    if (!isPictureURL(thumbnail) || !base::equalsNoCase(thumbnail.substr(0, scheme.size()), scheme)) {
        return std::nullopt;
    }
    // The query and fragment go first, because a "/" inside them would otherwise be taken for the
    // end of the folder.
    thumbnail = thumbnail.substr(0, thumbnail.find_first_of("?#"));
    const std::size_t slash = thumbnail.rfind('/');
    if (slash == std::string_view::npos || slash < scheme.size()) return std::nullopt;
    return std::string(scheme) + std::string(thumbnail.substr(scheme.size(), slash + 1 - scheme.size()));
}

}  // namespace

void setSteamBaseURLForTesting(std::string baseURL) { address().set(std::move(baseURL)); }

std::string steamSearchURL(std::string_view query) {
    return address().get() + "/api/storesearch/?term=" + escapeFormValue(withoutBoxArt(query)) + "&l=english&cc=US";
}

base::Result<std::vector<std::string>> steamPictures(std::string_view answer) {
    auto parsed = parseAnswer(answer);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    if (auto ok = expectKind(*parsed, "the answer", Kind::Object); !ok) return std::unexpected(ok.error());
    auto items = member(*parsed, "items", Kind::Array);
    if (!items) return std::unexpected(std::move(items.error()));

    std::vector<std::string> urls;
    const json& list = **items;
    for (std::size_t i = 0; i < list.size() && i < hitsUsed; ++i) {
        // An error here also discards the URLs already collected from earlier hits.
        if (auto ok = expectKind(list[i], "an item", Kind::Object); !ok) return std::unexpected(ok.error());
        auto thumbnail = optionalMember(list[i], "tiny_image", Kind::String);
        if (!thumbnail) return std::unexpected(std::move(thumbnail.error()));
        if (*thumbnail == nullptr) continue;
        // get_ref would throw on another type; optionalMember has already made sure of a string.
        const auto folder = pictureFolder((*thumbnail)->get_ref<const std::string&>());
        if (!folder) continue;
        for (const std::string_view name : pictureNames) {
            std::string url = *folder + std::string(name);
            // Checked again because the added name can push a long folder past the length limit.
            if (isPictureURL(url)) urls.push_back(std::move(url));
        }
    }
    return urls;
}

base::Result<std::vector<std::string>> searchSteam(std::string_view query) {
    auto answer = downloadAnswer(steamSearchURL(query));
    // Download and reading failures get different texts, so the message shows which stage failed.
    if (!answer) return base::fail("searchSteam couldn't download URL ({})", answer.error());
    auto urls = steamPictures(*answer);
    if (!urls) return base::fail("searchSteam couldn't read answer ({})", urls.error());
    return urls;
}

}  // namespace imagesearch
