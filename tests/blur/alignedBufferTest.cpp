/*
 * Pins down what AlignedBuffer promises as it is resized, moved and refused memory. The tests
 * write a non-zero byte pattern, resize, and then tell kept bytes, which still hold the pattern,
 * from gained ones, which must be zero. Comparing data() before and after shows whether the
 * storage was kept or replaced, and the resident share of a large block shows whether zeroing it
 * touched its pages.
 */
#include "support/alignedBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "support/processMemory.h"

namespace quobrel {
namespace {

bool aligned(const std::byte* p) { return reinterpret_cast<std::uintptr_t>(p) % AlignedBuffer::alignment == 0; }

void fill(AlignedBuffer& buffer, std::size_t from, std::size_t to, std::byte value) {
    std::memset(buffer.data() + from, static_cast<int>(value), to - from);
}

// The range is half open and an empty one passes, which the first growth step relies on with
// previous = 0.
bool allEqual(const AlignedBuffer& buffer, std::size_t from, std::size_t to, std::byte value) {
    for (std::size_t i = from; i < to; ++i)
        if (buffer.data()[i] != value) return false;
    return true;
}

TEST(AlignedBuffer, GrowthKeepsOldBytesZeroFillsNewOnesAndStaysAligned) {
    AlignedBuffer buffer;
    EXPECT_EQ(buffer.size(), 0u);
    std::size_t sizes[] = {1, 100, 513, 4096, 100000, 100001, 3000000};
    std::size_t previous = 0;
    for (std::size_t size : sizes) {
        // Refills the whole old range, including bytes the last step gained as zeros, so that a
        // byte lost in the next growth cannot pass for a kept one.
        if (previous > 0) fill(buffer, 0, previous, std::byte{0xab});
        buffer.resize(size);
        ASSERT_EQ(buffer.size(), size);
        EXPECT_TRUE(aligned(buffer.data()));
        EXPECT_TRUE(allEqual(buffer, 0, previous, std::byte{0xab})) << "size " << size;
        EXPECT_TRUE(allEqual(buffer, previous, size, std::byte{0})) << "size " << size;
        previous = size;
    }
}

using quobrel::testsupport::residentShare;

TEST(AlignedBuffer, FreshStorageIsZeroWithoutBeingWritten) {
    // A first render's planes (hundreds of megabytes at 4K) would otherwise be cleared on
    // one thread before the render's threads write them.
    constexpr std::size_t bytes = std::size_t{256} << 20;
    AlignedBuffer buffer;
    buffer.resize(bytes);
    // Measured before anything reads the block, since reading could bring pages in. Clearing 256
    // MiB by hand would make nearly all of it resident; the limit of 0.05 allows about 12.8 MiB.
    EXPECT_LT(residentShare(buffer.data(), bytes), 0.05);
    EXPECT_TRUE(allEqual(buffer, bytes - 4096, bytes, std::byte{0}));
    // Grown past its capacity: the old bytes are copied, the new ones again left alone.
    fill(buffer, 0, 4096, std::byte{0x3c});
    buffer.resize(2 * bytes);
    EXPECT_TRUE(allEqual(buffer, 0, 4096, std::byte{0x3c}));
    // Looks only at the second 256 MiB, because copying the old bytes may touch the first. data()
    // is asked again since the growth may have moved the storage.
    EXPECT_LT(residentShare(buffer.data() + bytes, bytes), 0.05);
    EXPECT_TRUE(allEqual(buffer, 2 * bytes - 4096, 2 * bytes, std::byte{0}));
}

TEST(AlignedBuffer, CapacityGrowsByAtLeastHalfAndNeverShrinks) {
    AlignedBuffer buffer;
    buffer.resize(10000);
    const std::size_t first = buffer.capacity();
    EXPECT_GE(first, 10000u);
    // One byte past the real capacity forces a growth however 10000 was rounded: from a capacity
    // of 10000, asking for 10001 must give at least 15000.
    buffer.resize(first + 1);
    EXPECT_GE(buffer.capacity(), first + first / 2);

    const std::size_t grown = buffer.capacity();
    const std::byte* storage = buffer.data();
    buffer.resize(10);
    EXPECT_EQ(buffer.size(), 10u);
    EXPECT_EQ(buffer.capacity(), grown);
    EXPECT_EQ(buffer.data(), storage);
    buffer.resize(0);
    EXPECT_EQ(buffer.capacity(), grown);
}

TEST(AlignedBuffer, BytesRegainedAfterShrinkingAreZero) {
    // A render never reads stale bytes of an earlier, larger one.
    AlignedBuffer buffer;
    buffer.resize(2048);
    fill(buffer, 0, 2048, std::byte{0x5c});
    buffer.resize(100);
    // Regrows within the capacity already held, so bytes 100 to 2047 are old storage still holding
    // 0x5c unless the buffer clears them.
    buffer.resize(2048);
    EXPECT_TRUE(allEqual(buffer, 0, 100, std::byte{0x5c}));
    EXPECT_TRUE(allEqual(buffer, 100, 2048, std::byte{0}));
}

TEST(AlignedBuffer, FailedGrowthLeavesStorageSizeAndContentsUntouched) {
    AlignedBuffer buffer;
    buffer.resize(1000);
    fill(buffer, 0, 1000, std::byte{0x11});
    const std::byte* storage = buffer.data();
    const std::size_t capacity = buffer.capacity();
    // The largest size_t wraps as soon as anything is added to it. A quarter of it leaves room to
    // round up or add half without wrapping, yet is still far more than can be allocated.
    for (std::size_t huge : {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max() / 4}) {
        EXPECT_THROW(buffer.resize(huge), std::bad_alloc);
        EXPECT_EQ(buffer.data(), storage);
        EXPECT_EQ(buffer.size(), 1000u);
        EXPECT_EQ(buffer.capacity(), capacity);
        EXPECT_TRUE(allEqual(buffer, 0, 1000, std::byte{0x11}));
    }
    buffer.resize(1500);  // still usable
    EXPECT_TRUE(allEqual(buffer, 0, 1000, std::byte{0x11}));
}

TEST(AlignedBuffer, MoveTransfersStorage) {
    AlignedBuffer a;
    a.resize(600);
    fill(a, 0, 600, std::byte{7});
    const std::byte* storage = a.data();
    AlignedBuffer b(std::move(a));
    EXPECT_EQ(b.data(), storage);
    EXPECT_EQ(b.size(), 600u);
    // Reading the moved-from buffer is intended: it must report itself empty.
    EXPECT_EQ(a.size(), 0u);
    AlignedBuffer c;
    // Gives c storage of its own, so that the assignment has to replace a block and not just fill
    // an empty buffer.
    c.resize(5);
    c = std::move(b);
    EXPECT_EQ(c.data(), storage);
    EXPECT_TRUE(allEqual(c, 0, 600, std::byte{7}));
}

}  // namespace
}  // namespace quobrel
