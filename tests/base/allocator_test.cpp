// Large blocks: memory that is there, zero-filled, and handed over whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/allocator.hpp"

namespace {

// The span taken before the first move is kept to compare addresses: equal data pointers show that
// a move hands the memory over and does not copy it.
TEST(LargeBlock, IsZeroFilledWritableAndMovesItsMemory) {
    // One byte, 4096 bytes, 2 MiB plus 3 bytes and 9 MiB, so both small and large sizes are tried,
    // one of them odd.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, (std::size_t{2} << 20) + 3, std::size_t{9} << 20}) {
        base::LargeBlock block(bytes);
        const auto span = block.bytes();
        ASSERT_EQ(span.size(), bytes);
        EXPECT_TRUE(std::all_of(span.begin(), span.end(), [](std::uint8_t b) { return b == 0; })) << bytes;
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

}  // namespace
