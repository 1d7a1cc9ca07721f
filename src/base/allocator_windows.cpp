// The Windows heap keeps freed blocks for reuse by itself; large blocks are committed pages, faulted in by the
// system as they are first written (large pages need a privilege that users lack).
#include "base/allocator.hpp"

#include <windows.h>

#include <new>
#include <utility>

namespace base {

void keepFreedMemoryForReuse() {}

LargeBlock::LargeBlock(std::size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    mapping_ = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapping_ == nullptr) throw std::bad_alloc();
    mapped_ = bytes;
    data_ = static_cast<std::uint8_t*>(mapping_);
}

void LargeBlock::unmap() noexcept {
    if (mapping_ != nullptr) (void)::VirtualFree(mapping_, 0, MEM_RELEASE);
    mapping_ = nullptr;
}

}  // namespace base
