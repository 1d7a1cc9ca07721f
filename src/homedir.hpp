#pragma once
// The current user's home directory, as the operating system reports it.

#include <string>

#include "base/error.hpp"

namespace marrowlume {

base::Result<std::string> currentUserHomeDirectory();

}  // namespace marrowlume
