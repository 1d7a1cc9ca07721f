#pragma once
// The game store backend: the store's search API, and the cover pictures beside each hit's thumbnail.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace imagesearch {

// Four pictures for each of the first five hits, hit by hit.
base::Result<std::vector<std::string>> searchSteam(std::string_view query);

// The request URL for a query (" box art" dropped).
std::string steamSearchURL(std::string_view query);

// Scheme and host of the store's API; tests point it at a local server, and "" restores the built-in one.
void setSteamBaseURLForTesting(std::string baseURL);

// The picture URLs of an answer of the store's search.
base::Result<std::vector<std::string>> steamPictures(std::string_view answer);

}  // namespace imagesearch
