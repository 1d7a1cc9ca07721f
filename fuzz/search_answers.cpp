// The store's and the encyclopedia's search answers: any text gives either an error or URLs that are all short
// http(s) addresses, at most four per store hit of the first five; the store's are https and end with a picture name.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "imagesearch/http.hpp"
#include "imagesearch/steam.hpp"
#include "imagesearch/wikipedia.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "search answers: %s\n", what);
    std::abort();
}

bool endsWithPictureName(std::string_view url) {
    for (const std::string_view name : {"/library_600x900_2x.jpg", "/library_600x900.jpg", "/header.jpg",
                                        "/capsule_616x353.jpg"}) {
        if (url.ends_with(name)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);

    if (const auto store = imagesearch::steamPictures(answer)) {
        if (store->size() > 20) fault("more than four pictures for each of five hits");
        for (const std::string& url : *store) {
            if (!imagesearch::isPictureURL(url) || !url.starts_with("https://") || !endsWithPictureName(url)) {
                fault("a store picture that is not an https picture address");
            }
        }
    }
    if (const auto articles = imagesearch::wikipediaPictures(answer)) {
        if (articles->size() > size / 8) fault("more pictures than the answer can hold");
        for (const std::string& url : *articles) {
            if (!imagesearch::isPictureURL(url)) fault("an article picture that is not a picture address");
        }
    }

    const std::string_view query = imagesearch::withoutBoxArt(answer);
    if (query.data() != answer.data() || (query.size() != answer.size() && query.size() + 8 != answer.size())) {
        fault("the query is not the text or the text without its last eight bytes");
    }
    return 0;
}
