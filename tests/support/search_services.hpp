#pragma once
// Points every search backend at one loopback server for a test, and back at the built-in hosts afterwards.

#include <string>

#include "imagesearch/google.hpp"
#include "imagesearch/steam.hpp"
#include "imagesearch/wikipedia.hpp"

namespace testsupport {

struct SearchServices {
    explicit SearchServices(const std::string& baseURL) {
        imagesearch::setSearchBaseURLForTesting(baseURL);
        imagesearch::setSteamBaseURLForTesting(baseURL);
        imagesearch::setWikipediaBaseURLForTesting(baseURL);
    }
    ~SearchServices() {
        imagesearch::setSearchBaseURLForTesting("");
        imagesearch::setSteamBaseURLForTesting("");
        imagesearch::setWikipediaBaseURLForTesting("");
    }
    SearchServices(const SearchServices&) = delete;
    SearchServices& operator=(const SearchServices&) = delete;
};

}  // namespace testsupport
