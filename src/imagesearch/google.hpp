#pragma once
// The Google image search backend: one result page, scraped for the pictures' addresses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace imagesearch {

// The URLs of one result page, at most 100.
base::Result<std::vector<std::string>> searchGoogle(std::string_view query);

// The request URL for a query.
std::string searchURL(std::string_view query);

// Scheme and host that searches go to; tests point it at a local server, and "" restores the built-in one.
void setSearchBaseURLForTesting(std::string baseURL);

// Form-value escaping: letters, digits and "-_.~" stay, a space becomes "+", every other byte "%XX".
std::string escapeFormValue(std::string_view value);

// The bodies of the div elements that carry the class "rg_meta", in page order.
std::vector<std::string_view> findDIVContent(std::string_view html);

struct TagScan {
    std::string_view tag;   // from "<div" through ">"
    std::string_view rest;  // what follows
    bool found = false;
};
TagScan nextTag(std::string_view html);

struct BodyScan {
    std::string_view body;  // everything before the next "</div>"
    std::string_view rest;  // from that "</div>" on; empty when none was found
    bool found = false;
};
BodyScan nextTagBody(std::string_view html);

// The names in a tag's class="..." attribute split at single spaces; nullopt without such an attribute.
std::optional<std::vector<std::string_view>> getClasses(std::string_view tag);

bool stringSetContains(const std::vector<std::string_view>& strings, std::string_view value);

std::vector<std::string> extractURLs(const std::vector<std::string_view>& bodies);

// The string member "ou" (any letter case) of a JSON object; null or no member give "".
std::optional<std::string> getURL(std::string_view body);

}  // namespace imagesearch
