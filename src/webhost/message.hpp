#pragma once
// Request-target parsing and response details shared by the plain and the TLS server.

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/text.hpp"

namespace webhost::detail {

struct Target {
    std::string path;      // decoded
    std::string rawQuery;  // without "?"
    std::string host;      // the authority's host of an absolute target ("" for origin form)
};

// Parses a request target: origin form ("/path?query"), absolute form ("http://host:port/path?query")
// or "*". Fails for anything else and for a path that cannot be decoded.
base::Result<Target> parseTarget(std::string_view target);

// The Date field's text, as "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::chrono::system_clock::time_point time);

// Whether a comma-separated header value holds the token, letter case ignored.
bool hasToken(std::string_view list, std::string_view token);

using base::equalsNoCase;

}  // namespace webhost::detail
