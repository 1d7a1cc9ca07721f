#pragma once
// Web image search: every backend runs in a task of its own and their URLs are merged.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace imagesearch {

// A search backend: query in, picture URLs out.
using searchFunction = std::function<base::Result<std::vector<std::string>>(std::string_view query)>;

struct FindResult {
    std::vector<std::string> URLs;     // what the backends returned, even beside an error
    std::optional<base::Error> error;  // the first backend failure
};

FindResult Find(std::string_view query);

// Find over the given backends, in their order.
FindResult findWith(std::string_view query, const std::vector<searchFunction>& backends);

}  // namespace imagesearch
