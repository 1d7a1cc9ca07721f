#include "webhost/wwwhost.hpp"

#include <algorithm>

namespace webhost {

void wwwHost::ServeHTTP(Response& response, const Request& request) const {
    // A host shorter than four bytes is cut at its end, since substr throws past it.
    response.header().set("Location", "https://" + request.host.substr(std::min<size_t>(4, request.host.size())));
    response.writeHeader(302);
}

}  // namespace webhost
