#pragma once
// How the C library's allocator treats freed memory, and large blocks that fault in cheaply.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace base {

// Lets the allocator keep freed memory of up to a few MiB per heap for reuse, and serve blocks below 1 MiB from
// its heaps: a server whose connection threads allocate and free response-sized buffers (icons, 100 KB and
// more) would otherwise hand that memory back to the system and fault it in again on every request. Call it
// before the threads start; calling again changes nothing.
void keepFreedMemoryForReuse();

// A zero-filled block taken straight from the system, in large pages where the system offers them, so that
// writing it first costs a few page faults instead of one per 4 KiB. Throws std::bad_alloc when refused.
class LargeBlock {
public:
    LargeBlock() = default;
    explicit LargeBlock(std::size_t bytes);
    LargeBlock(LargeBlock&& other) noexcept
        : mapping_(std::exchange(other.mapping_, nullptr)),
          mapped_(std::exchange(other.mapped_, 0)),
          data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)) {}
    LargeBlock& operator=(LargeBlock&& other) noexcept {
        if (this != &other) {
            unmap();
            mapping_ = std::exchange(other.mapping_, nullptr);
            mapped_ = std::exchange(other.mapped_, 0);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~LargeBlock() { unmap(); }

    std::span<std::uint8_t> bytes() const { return {data_, size_}; }

private:
    void unmap() noexcept;

    void* mapping_ = nullptr;
    std::size_t mapped_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace base
