#include "imagesearch/http.hpp"

#include "webresource/remotestore.hpp"

namespace imagesearch {

base::Result<std::string> download(const std::string& url) { return webresource::download(url); }

}  // namespace imagesearch
