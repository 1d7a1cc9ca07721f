#pragma once
// Counts the program's heap allocations (operator new) while counting is on.

#include <atomic>

namespace testsupport {

extern std::atomic<bool> countingAllocations;
extern std::atomic<int> allocations;

}  // namespace testsupport
