#pragma once
// Downloads for the search backends: the same GET as picture downloads.

#include <string>

#include "base/error.hpp"

namespace imagesearch {

base::Result<std::string> download(const std::string& url);

}  // namespace imagesearch
