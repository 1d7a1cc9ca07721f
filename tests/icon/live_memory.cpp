// Replaces the global operator new and delete with ones that count live bytes, kept in a block header.
#include "live_memory.hpp"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace testsupport {
std::atomic<std::int64_t> liveHeapBytes{0};
std::atomic<std::int64_t> peakHeapBytes{0};
}  // namespace testsupport

namespace {

// As long as the strictest standard alignment, so the address behind the header stays aligned for
// ordinary types as malloc's own was.
constexpr std::size_t header = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + header));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::int64_t live = testsupport::liveHeapBytes += static_cast<std::int64_t>(size);
    std::int64_t peak = testsupport::peakHeapBytes.load();
    // A failed exchange loads the current peak into the local copy, so the loop ends once another
    // thread has recorded one at least as high.
    while (live > peak && !testsupport::peakHeapBytes.compare_exchange_weak(peak, live)) {
    }
    return block + header;
}

void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    auto* block = static_cast<unsigned char*>(p) - header;
    // The size comes from the header, so both forms of delete subtract what new added.
    testsupport::liveHeapBytes -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
