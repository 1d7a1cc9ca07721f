#pragma once
// Saved answers of the store's and the encyclopedia's search APIs, and the paths those searches ask for.

#include <string>

#include "support/temporary.hpp"

namespace testsupport {

inline constexpr const char* steamPath = "/api/storesearch/";
inline constexpr const char* wikipediaPath = "/w/api.php";

inline std::string savedAnswer(const std::string& name) { return readTestFile(SEARCH_ANSWERS "/" + name); }

}  // namespace testsupport
