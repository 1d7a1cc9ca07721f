// Replaces the global operator new and delete; kept apart so that callers do not inline them.
#include "allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace testsupport {
std::atomic<bool> countingAllocations{false};
std::atomic<int> allocations{0};
}  // namespace testsupport

void* operator new(std::size_t size) {
    if (testsupport::countingAllocations) ++testsupport::allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
