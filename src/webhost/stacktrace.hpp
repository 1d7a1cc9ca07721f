#pragma once
// The calling thread's stack, one frame a line (no final line feed), for failure reports. One implementation per platform.

#include <string>

namespace webhost {

std::string currentStackTrace();

}  // namespace webhost
