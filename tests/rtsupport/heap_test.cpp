// Heap growth and large blocks from the kernel's memory blocks.
#include <gtest/gtest.h>

#include <cstdint>

#include "booted_probe.h"
#include "rtsupport/heap.h"

namespace {

std::uintptr_t Address(void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(HeapTest, SbrkAsksForAtLeastTheMinimumAndNeverShrinks) {
    BootedProbe probe;
    probe.Boot();
    // Before the first growth there is no block, so the current end is null.
    EXPECT_EQ(rtsupport::sbrk(0), nullptr);
    void* first = rtsupport::sbrk(100);
    ASSERT_NE(first, rtsupport::HeapFailure());
    // A request for 100 bytes is raised to the 16384-byte minimum, and sbrk(0) reports the end of
    // the whole block. The write to its last byte shows that the extra room is usable.
    EXPECT_EQ(Address(rtsupport::sbrk(0)), Address(first) + 16384);
    static_cast<char*>(first)[16383] = 1;

    // Above the minimum the size is taken as asked. The end is measured from the new block, since
    // separate kernel blocks need not be adjacent.
    void* large = rtsupport::sbrk(20000);
    ASSERT_NE(large, rtsupport::HeapFailure());
    EXPECT_EQ(Address(rtsupport::sbrk(0)), Address(large) + 20000);

    EXPECT_EQ(rtsupport::sbrk(-1), rtsupport::HeapFailure());
    // Makes the next block request fail. The end must then stay where it was, so that a failed
    // growth leaves the existing heap usable.
    probe.Kernel().Faults().FailGate(probe.Id(), Gate::NewMemoryBlock, 1, host::kOutOfMemory);
    EXPECT_EQ(rtsupport::sbrk(10), rtsupport::HeapFailure());
    EXPECT_EQ(Address(rtsupport::sbrk(0)), Address(large) + 20000);
}

TEST(HeapTest, TheStartBlocksMinimumRulesEveryGrowth) {
    BootedProbe probe(65536);
    probe.Boot();
    EXPECT_EQ(rtsupport::sbrk(0), nullptr);  // nothing left from an earlier boot
    void* block = rtsupport::sbrk(1);
    ASSERT_NE(block, rtsupport::HeapFailure());
    EXPECT_EQ(Address(rtsupport::sbrk(0)), Address(block) + 65536);
    static_cast<char*>(block)[65535] = 1;
    // 70000 exceeds even the raised minimum of 65536, so it is not rounded up to a multiple of it.
    void* larger = rtsupport::sbrk(70000);
    EXPECT_EQ(Address(rtsupport::sbrk(0)), Address(larger) + 70000);
}

TEST(HeapTest, MmapGivesZeroedBlocksThatMunmapReturns) {
    BootedProbe probe;
    probe.Boot();
    auto* block = static_cast<unsigned char*>(rtsupport::mmap(nullptr, 100000, 3, 0x22, -1, 0));
    ASSERT_NE(static_cast<void*>(block), rtsupport::HeapFailure());
    for (std::size_t i = 0; i < 100000; ++i) {
        ASSERT_EQ(block[i], 0) << "byte " << i;
    }
    // The length does not limit what is returned: passing 1 gives back the whole block, and the
    // second call then fails because the block is gone.
    EXPECT_EQ(rtsupport::munmap(block, 1), 0);
    EXPECT_EQ(rtsupport::munmap(block, 100000), -1);
    EXPECT_EQ(rtsupport::mmap(nullptr, 0, 3, 0x22, -1, 0), rtsupport::HeapFailure());

    const int page = rtsupport::getpagesize();
    EXPECT_GT(page, 0);
    probe.Kernel().Faults().FailGate(probe.Id(), Gate::GetPageSize, 1, host::kBadArgument);
    // When the kernel refuses to tell the page size, the fallback is 4096 and no error reaches the
    // caller.
    EXPECT_EQ(rtsupport::getpagesize(), 4096);
}

}  // namespace
