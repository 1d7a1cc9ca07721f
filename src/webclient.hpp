#pragma once
// The administration page and client script, embedded in the program at build time.

#include <string_view>

namespace webclient {

std::string_view Launcher();
std::string_view Script();

}  // namespace webclient
