// Large blocks and the heap reserve: memory that is there, zero-filled, and handed over whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/allocator.hpp"

namespace {

TEST(LargeBlock, IsZeroFilledWritableAndMovesItsMemory) {
    // The sizes run from a single byte to 9 MiB. The third is 2 MiB plus 3 bytes, so a block that
    // rounds its memory up must still report exactly 2097155 bytes.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, (std::size_t{2} << 20) + 3, std::size_t{9} << 20}) {
        base::LargeBlock block(bytes);
        const auto span = block.bytes();
        ASSERT_EQ(span.size(), bytes);
        EXPECT_TRUE(std::all_of(span.begin(), span.end(), [](std::uint8_t b) { return b == 0; })) << bytes;
        // The fill shows after the move that the contents came along. The old span stays usable
        // for the pointer comparison because moving hands over the memory without copying it.
        std::memset(span.data(), 0xa5, span.size());
        base::LargeBlock moved(std::move(block));
        EXPECT_TRUE(block.bytes().empty());
        ASSERT_EQ(moved.bytes().data(), span.data());
        EXPECT_EQ(moved.bytes()[bytes - 1], 0xa5);
        base::LargeBlock assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.bytes().size(), bytes);
    }
    EXPECT_TRUE(base::LargeBlock(0).bytes().empty());
}

TEST(HeapReserve, TheAllocationsBeforeDuringAndAfterItAreUsable) {
    constexpr std::size_t bytes = std::size_t{48} << 20;
    // The second round allocates from a heap that has already been through one reserve and
    // release.
    for (int round = 0; round < 2; ++round) {
        void* before = std::malloc(1 << 20);
        {
            base::HeapReserve reserve(bytes);
            void* meanwhile = std::malloc(3 << 20);
            // Released before the large request of the same 48 MiB, so that the memory is free to
            // serve it. The destructor runs later on an already released reserve.
            reserve.release();
            auto* large = static_cast<std::uint8_t*>(std::malloc(bytes));
            ASSERT_NE(large, nullptr);
            std::memset(large, round, bytes);
            EXPECT_EQ(large[bytes - 1], round);
            std::free(large);
            std::free(meanwhile);
        }
        void* after = std::malloc(bytes);
        ASSERT_NE(after, nullptr);
        std::memset(after, 1, bytes);
        std::free(after);
        std::free(before);
    }
    base::HeapReserve unused(bytes);  // never released: its end hands the memory back
}

}  // namespace
