#pragma once
// Sends every request for a "www." host name to the root of the bare name over https.

#include "webhost/server.hpp"

namespace webhost {

struct wwwHost {
    // 302 with "Location" "https://" and the request's host (port included) less its first 4 bytes.
    void ServeHTTP(Response& response, const Request& request) const;
};

}  // namespace webhost
