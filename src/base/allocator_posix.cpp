// glibc's allocator: a fixed mmap threshold and trim threshold (the dynamic ones start at 128 KiB); large blocks
// mapped with transparent huge pages advised.
#include "base/allocator.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace base {
namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;

// Asks for huge pages on the whole huge pages inside [begin, begin + bytes).
void adviseHugePages(void* begin, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(hugePage - 1);
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

}  // namespace

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 2 << 20);
    });
#endif
}

LargeBlock::LargeBlock(std::size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    // One huge page more, so that the block can start on a huge page boundary.
    mapped_ = bytes + hugePage;
    mapping_ = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        throw std::bad_alloc();
    }
    const auto begin = (reinterpret_cast<std::uintptr_t>(mapping_) + hugePage - 1) & ~(hugePage - 1);
    data_ = reinterpret_cast<std::uint8_t*>(begin);
    // The whole huge pages from the block's start to the mapping's end: the block, and its last partial page
    // where the mapping holds it.
    adviseHugePages(data_, mapped_ - (begin - reinterpret_cast<std::uintptr_t>(mapping_)));
}

void LargeBlock::unmap() noexcept {
    if (mapping_ != nullptr) (void)::munmap(mapping_, mapped_);
    mapping_ = nullptr;
}

}  // namespace base
