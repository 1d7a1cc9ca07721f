#pragma once
// The encyclopedia backend: the original picture of each article that a full-text search finds.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace imagesearch {

// The pictures of the first five articles, in the search's order.
base::Result<std::vector<std::string>> searchWikipedia(std::string_view query);

// The request URL for a query (" box art" dropped).
std::string wikipediaSearchURL(std::string_view query);

// Scheme and host of the encyclopedia's API; tests point it at a local server, and "" restores the built-in one.
void setWikipediaBaseURLForTesting(std::string baseURL);

// The picture URLs of an answer of the encyclopedia's API.
base::Result<std::vector<std::string>> wikipediaPictures(std::string_view answer);

}  // namespace imagesearch
