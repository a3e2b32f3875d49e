// Units carved from the object's own shared memory regions: the size rule, splitting, reuse by
// length, the unit header in shared memory and the kernel's refusals.
#include <gtest/gtest.h>

#include <vector>

#include "booted_shm.h"
#include "shm/region_table.h"
#include "shm/shm_stages.h"
#include "shm/shm_unit_allocator.h"
#include "stdout_capture.h"

namespace {

using UnitAllocatorTest = BootedShm;

// The cast to a byte pointer makes the distance count bytes rather than whole headers.
ShmUnitHeader* At(ShmUnitHeader* header, std::size_t distance) {
    return reinterpret_cast<ShmUnitHeader*>(reinterpret_cast<unsigned char*>(header) + distance);
}

TEST(UnitLengthTest, RaisesToEightThenToKibibytes) {
    // The 16 header bytes are added first and the sum is raised to a multiple of 8; a sum above
    // 1024 is raised to a multiple of 1024 instead. So 1008 gives exactly 1024, while 1009 gives
    // 1025 and then 2048.
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 16},    {1, 24},      {8, 24},      {97, 120},    {100, 120},   {104, 120},
        {105, 128}, {1008, 1024}, {1009, 2048}, {2032, 2048}, {2033, 3072}, {5000, 5120},
    };
    for (const auto& [request, length] : cases) {
        EXPECT_EQ(UnitLength(request), length) << request;
    }
}

// A request of 100 takes 116 bytes with its header, raised to 120. Thirty-four of them fill 4080
// of the region's 4096 bytes, and the 16 left over cannot hold another.
TEST_F(UnitAllocatorTest, ThirtyFourUnitsOfAHundredShareARegionAndTheNextOpensAnother) {
    std::vector<ShmUnitHeader*> units;
    for (int i = 0; i < 34; ++i) {
        units.push_back(unitAllocator->AllocateUnit(100));
    }
    ShmUnitHeader* first = units.front();
    for (int i = 0; i < 34; ++i) {
        ASSERT_EQ(units[i], At(first, 120 * i));
        EXPECT_EQ(units[i]->regionId, first->regionId);
        EXPECT_EQ(units[i]->reserved, 0u);
        EXPECT_EQ(units[i]->offset, 120u * i);
        EXPECT_EQ(units[i]->size, 116u);
    }
    // The unused rest carries a header of its own. Its size of 16 counts that header alone, so it
    // has no room for data.
    const ShmUnitHeader* tail = At(first, 34 * 120);
    EXPECT_EQ(tail->regionId, first->regionId);
    EXPECT_EQ(tail->offset, 4080u);
    EXPECT_EQ(tail->size, 16u);
    EXPECT_EQ(Kernel().Regions().RegionCount(), 1u);

    // The second region starts again at offset 0, which is why a unit's place is known only from
    // its region and offset together.
    ShmUnitHeader* next = unitAllocator->AllocateUnit(100);
    EXPECT_NE(next->regionId, first->regionId);
    EXPECT_EQ(next->offset, 0u);
    EXPECT_EQ(Kernel().Regions().RegionCount(), 2u);
    EXPECT_EQ(CountRegionEvents("region_create"), 2);
}

TEST_F(UnitAllocatorTest, ALargeUnitGetsARegionOfItsOwnWithASixteenByteTail) {
    ShmUnitHeader* small = unitAllocator->AllocateUnit(100);
    // The header brings 5000 to 5016, which is raised to 5120. That is more than the first region
    // has left, so the kernel must supply another.
    ShmUnitHeader* large = unitAllocator->AllocateUnit(5000);
    EXPECT_NE(large->regionId, small->regionId);
    EXPECT_EQ(large->offset, 0u);
    EXPECT_EQ(large->size, 5016u);
    const ShmUnitHeader* tail = At(large, 5120);
    EXPECT_EQ(tail->offset, 5120u);
    EXPECT_EQ(tail->size, 16u);

    // Later small requests still fit the first region.
    EXPECT_EQ(unitAllocator->AllocateUnit(100), At(small, 120));
}

// Shows the order in which chunks are tried. The first request takes 3072 bytes and leaves 1024,
// too few for the 2048 of the second. The first small request then splits the 1024-byte rest, and
// what remains of it moves behind the second region's rest. The next small request therefore lands
// at 2048 in the second region, and the third returns to the first region at 3072 + 120 = 3192.
TEST_F(UnitAllocatorTest, TheRestOfASplitChunkIsTriedAfterTheOtherChunks) {
    ShmUnitHeader* first = unitAllocator->AllocateUnit(3000);   // leaves 1024 bytes
    ShmUnitHeader* second = unitAllocator->AllocateUnit(2000);  // needs a region of its own
    ASSERT_NE(second->regionId, first->regionId);
    EXPECT_EQ(unitAllocator->AllocateUnit(100), At(first, 3072));
    EXPECT_EQ(unitAllocator->AllocateUnit(100), At(second, 2048))
        << "the first region's rest went last";
    EXPECT_EQ(unitAllocator->AllocateUnit(100), At(first, 3072 + 120));
}

TEST_F(UnitAllocatorTest, ReleasedUnitsServeOnlyTheSameLengthMostRecentFirst) {
    ShmUnitHeader* a = unitAllocator->AllocateUnit(100);
    ShmUnitHeader* b = unitAllocator->AllocateUnit(100);
    // Where unsplit memory begins after both units. A request served from here has reused neither
    // of them.
    ShmUnitHeader* fresh = At(b, 120);
    unitAllocator->ReleaseUnit(a);
    unitAllocator->ReleaseUnit(b);

    // A length of 112 would fit inside a released unit of 120, yet it is cut from fresh memory:
    // reuse needs an equal length, not merely a sufficient one.
    EXPECT_EQ(unitAllocator->AllocateUnit(96), fresh) << "length 112 reuses nothing";
    EXPECT_EQ(unitAllocator->AllocateUnit(105), At(fresh, 112)) << "length 128 reuses nothing";
    // Both 104 and 97 round to 120, so they take the released units, b first because it was
    // released last. Each header then holds the new request plus 16.
    EXPECT_EQ(unitAllocator->AllocateUnit(104), b);
    EXPECT_EQ(b->size, 120u);
    EXPECT_EQ(unitAllocator->AllocateUnit(97), a);
    EXPECT_EQ(a->size, 113u);
}

// Lengths with no data room for a list link (16) and beyond the listed ones (70 KiB) are kept
// apart; every kind is reused by its own length only, newest first, headers left as they were.
TEST_F(UnitAllocatorTest, ReleasedUnitsOfEveryKindOfLengthKeepTheirHeadersAndOrder) {
    // The requests give lengths of 16, 24, 3072 and 72704. Each round takes back every unit it
    // released, so no released unit is left over to disturb the next round.
    for (const std::size_t request :
         {std::size_t{0}, std::size_t{8}, std::size_t{3000}, std::size_t{70 * 1024}}) {
        ShmUnitHeader* older = unitAllocator->AllocateUnit(request);
        ShmUnitHeader* newer = unitAllocator->AllocateUnit(request);
        // The extra 1024 bytes always lead to a different length, for example 2048 against 16.
        // Releasing this unit between the other two shows that order is kept per length.
        ShmUnitHeader* other = unitAllocator->AllocateUnit(request + 1024);
        // Copied by value before the release; a pointer would only compare the header with itself
        // afterwards.
        const ShmUnitHeader olderHeader = *older;
        const ShmUnitHeader newerHeader = *newer;
        unitAllocator->ReleaseUnit(older);
        unitAllocator->ReleaseUnit(other);
        unitAllocator->ReleaseUnit(newer);
        for (const auto& [unit, header] : {std::pair{older, olderHeader}, {newer, newerHeader}}) {
            EXPECT_EQ(unit->regionId, header.regionId) << request;
            EXPECT_EQ(unit->reserved, 0u) << request;
            EXPECT_EQ(unit->offset, header.offset) << request;
            EXPECT_EQ(unit->size, header.size) << request;
        }
        EXPECT_EQ(unitAllocator->AllocateUnit(request), newer) << request;
        EXPECT_EQ(unitAllocator->AllocateUnit(request), older) << request;
        EXPECT_NE(unitAllocator->AllocateUnit(request), other) << request;
        EXPECT_EQ(unitAllocator->AllocateUnit(request + 1024), other) << request;
    }
}

TEST_F(UnitAllocatorTest, ARefusedRegionGivesNoUnitAndTheNextRequestTriesAgain) {
    // The injected refusal is spent on the first request, so the second one reaches a working
    // kernel and must get a unit.
    Kernel().Faults().FailGate(object_, Gate::NewSharedMemoryRegion, 1, host::kOutOfMemory);
    StdoutCapture out;
    EXPECT_EQ(unitAllocator->AllocateUnit(100), nullptr);
    EXPECT_EQ(out.Take(), "ShmUnitAllocator::NewSharedMemoryRegion() fail[-11]\n");
    EXPECT_NE(unitAllocator->AllocateUnit(100), nullptr);
}

TEST_F(UnitAllocatorTest, ARequestTooLargeForThirtyTwoBitsAsksTheKernelNothing) {
    StdoutCapture out;
    // Adding the 16-byte header to this size wraps round to 7, so a limit checked only after the
    // addition would let the request through.
    EXPECT_EQ(unitAllocator->AllocateUnit(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(out.Take(),
              "ShmUnitAllocator::AllocateUnit() too large[" + std::to_string(SIZE_MAX - 8) + "]\n");
    EXPECT_EQ(CountRegionEvents("region_create"), 0);
}

TEST_F(UnitAllocatorTest, ARegionThatOthersMayNotAttachIsStillUsed) {
    // Failing to open the region to others is reported but not fatal: the unit is still handed
    // out, with 8 + 16 = 24 as its size.
    Kernel().Faults().FailGate(object_, Gate::AllowToAttachMemoryRegion, 1, host::kNotPermitted);
    StdoutCapture out;
    ShmUnitHeader* unit = unitAllocator->AllocateUnit(8);
    EXPECT_EQ(out.Take(), "ShmUnitAllocator::AllowToAttachMemoryRegion() failed[-10]\n");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->size, 24u);
}

TEST_F(UnitAllocatorTest, CreatedRegionsAreRegisteredAndDeletedWithTheAllocator) {
    ShmUnitHeader* unit = unitAllocator->AllocateUnit(100);
    // This request opens a second region, so the destruction below has two to delete.
    unitAllocator->AllocateUnit(5000);
    void* base = nullptr;
    ASSERT_TRUE(regionTable->Find(unit->regionId, &base));
    // The first unit of a region sits at offset 0, so its header address is also the region's
    // base.
    EXPECT_EQ(base, unit);

    // One of the two deletions is refused. The allocator must carry on to the other, which leaves
    // one region in the kernel and one delete event in the capture.
    Kernel().Faults().FailGate(object_, Gate::DeleteSharedMemoryRegion, 1, host::kNoSuchRegion);
    StdoutCapture out;
    DestroyUnitAllocator();
    EXPECT_EQ(out.Take(), "ShmUnitAllocator::DeleteSharedMemoryRegion() failed[-9]\n");
    EXPECT_EQ(Kernel().Regions().RegionCount(), 1u) << "the second region is deleted anyway";
    EXPECT_EQ(CountRegionEvents("region_delete"), 1);
    EXPECT_EQ(CountRegionEvents("region_detach"), 0) << "own regions are never detached";
}

}  // namespace
