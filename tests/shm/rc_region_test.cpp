// Counted region descriptors, their pool and the counted pointers that hold them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "booted_shm.h"
#include "shm/rc_region.h"
#include "shm/shm_stages.h"
#include "shm/shm_unit_allocator.h"
#include "shm/vshm_ptr.h"
#include "stdout_capture.h"

namespace {

using RCRegionTest = BootedShm;

TEST_F(RCRegionTest, AnOwnUnitDescribesItsDataAndGoesBackOnTheLastRelease) {
    auto* region = new RCRegion(100);
    ShmUnitHeader* header = region->UnitHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(region->Origin(), RegionOrigin::OwnUnit);
    EXPECT_TRUE(region->IsOwnUnit());
    EXPECT_EQ(region->RefCount(), 1);
    EXPECT_EQ(region->RegionID(), header->regionId);
    // The data begins right behind the 16-byte header, so a unit at offset 0 has its data at
    // offset 16.
    EXPECT_EQ(region->DataOffset(), header->offset + 16);
    EXPECT_EQ(region->DataSize(), 100u);
    EXPECT_EQ(region->DataAddress(), UnitData(header));

    region->Retain();
    region->Release();
    EXPECT_EQ(region->RefCount(), 1);
    // The count falls from 1 to 0 here and the region deletes itself, so it must not be touched
    // afterwards. The header address is then only compared with what the allocator hands out.
    region->Release();
    EXPECT_EQ(unitAllocator->AllocateUnit(100), header) << "the unit was given back";
}

TEST_F(RCRegionTest, AWrappedUnitReadsItsHeaderAndGivesNothingBack) {
    ShmUnitHeader* header = unitAllocator->AllocateUnit(40);
    ShmUnitHeader* next = unitAllocator->AllocateUnit(40);
    // Wrapping takes over no ownership: the caller still has the unit after the region is gone.
    auto* region = new RCRegion(header);
    EXPECT_EQ(region->Origin(), RegionOrigin::WrappedUnit);
    EXPECT_EQ(region->RegionID(), header->regionId);
    EXPECT_EQ(region->DataOffset(), header->offset + 16);
    // For a 40-byte request the header stores 56, and the region subtracts the 16 header bytes to
    // get 40 again.
    EXPECT_EQ(region->DataSize(), 40u) << "the size word counts the header too";
    EXPECT_EQ(region->UnitHeader(), header);
    region->Release();
    // A different address shows that the wrapped unit is still taken, although its region has been
    // destroyed.
    EXPECT_NE(unitAllocator->AllocateUnit(40), header);
    EXPECT_NE(next, nullptr);
}

TEST_F(RCRegionTest, AnExternalRegionLeavesItsMemoryAlone) {
    char memory[32];
    std::memset(memory, 'x', sizeof memory);
    auto* region = new RCRegion(7, 0x40, memory, sizeof memory);
    EXPECT_EQ(region->Origin(), RegionOrigin::External);
    EXPECT_EQ(region->RegionID(), 7);
    EXPECT_EQ(region->DataOffset(), 0x40u);
    EXPECT_EQ(region->DataAddress(), memory);
    // External data has no unit header in front of it, so callers must expect null here even when
    // DataAddress is set.
    EXPECT_EQ(region->UnitHeader(), nullptr);
    region->Release();
    // The memory is a local array, so the last Release may neither free it nor write to it.
    for (char c : memory) {
        ASSERT_EQ(c, 'x');
    }
}

TEST_F(RCRegionTest, WithoutAUnitTheRegionHasNoDataAndPointersHoldNothing) {
    // One failure for each of the two requests below: the region made directly, then the one made
    // by Allocate.
    Kernel().Faults().FailGate(object_, Gate::NewSharedMemoryRegion, 1, host::kOutOfMemory);
    Kernel().Faults().FailGate(object_, Gate::NewSharedMemoryRegion, 2, host::kOutOfMemory);
    StdoutCapture out;
    auto* region = new RCRegion(100);
    EXPECT_EQ(region->Origin(), RegionOrigin::Empty);
    EXPECT_EQ(region->DataAddress(), nullptr);
    EXPECT_EQ(region->DataSize(), 0u);
    EXPECT_EQ(region->UnitHeader(), nullptr);
    // A region without data is still a counted object with one reference, so its creator has to
    // release it like any other.
    EXPECT_EQ(region->RefCount(), 1);
    region->Release();

    VShmPtr<char> pointer;
    pointer.Allocate(100);
    // Allocate does not keep a region that got no unit, so a null Region() is the sign of failure
    // to test for.
    EXPECT_EQ(pointer.Region(), nullptr);
    EXPECT_EQ(pointer.Data(), nullptr);
    EXPECT_EQ(out.Take(),
              "ShmUnitAllocator::NewSharedMemoryRegion() fail[-11]\n"
              "ShmUnitAllocator::NewSharedMemoryRegion() fail[-11]\n");
    EXPECT_TRUE(regionPool->HasFreeSlot());
}

TEST_F(RCRegionTest, TwentyComeFromThePoolLastSlotFirstAndTheTwentyFirstFromTheHeap) {
    std::vector<RCRegion*> pooled;
    for (int i = 0; i < kRegionPoolSlots; ++i) {
        pooled.push_back(new RCRegion(8));
        ASSERT_TRUE(regionPool->OwnsSlot(pooled.back()));
    }
    // Slots go out from the highest address down, so each region lies exactly one descriptor below
    // the one before it.
    for (int i = 1; i < kRegionPoolSlots; ++i) {
        EXPECT_EQ(pooled[i], pooled[i - 1] - 1);
    }
    EXPECT_FALSE(regionPool->HasFreeSlot());

    // With all slots taken, operator new falls back to the heap instead of failing, and the
    // release has to tell the two kinds of memory apart by address.
    auto* heap = new RCRegion(8);
    EXPECT_FALSE(regionPool->OwnsSlot(heap));
    heap->Release();
    EXPECT_FALSE(regionPool->HasFreeSlot()) << "a heap region goes back to the heap";

    pooled[5]->Release();
    auto* again = new RCRegion(8);
    EXPECT_EQ(again, pooled[5]) << "the freed slot is the next one handed out";
    pooled[5] = again;
    // Each pooled region still holds its first reference, so one release apiece destroys it and
    // refills the pool.
    for (RCRegion* region : pooled) {
        region->Release();
    }
}

TEST_F(RCRegionTest, OnlyExactSizeRequestsUseThePool) {
    // A request of another size, such as for a larger derived class, would not fit a slot and
    // bypasses the pool even while slots are free.
    void* other = RCRegion::operator new(sizeof(RCRegion) + 8);
    EXPECT_FALSE(regionPool->OwnsSlot(other));
    // Only the address is passed, so the delete itself must find out that this memory is not a
    // pool slot.
    RCRegion::operator delete(other);
    EXPECT_TRUE(regionPool->HasFreeSlot());
}

TEST_F(RCRegionTest, ThePoolsTeardownDestroysLiveRegionsAndGivesTheirUnitsBack) {
    auto* live = new RCRegion(100);
    ShmUnitHeader* header = live->UnitHeader();
    // Destroying the pool runs the destructor of the region still live in it, which returns its
    // unit. The unit allocator must therefore still exist at this point, and live dangles from
    // here on.
    DestroyRegionPool();
    EXPECT_EQ(unitAllocator->AllocateUnit(100), header);
    // Puts the pool back so that the object again has every stage it was booted with.
    ConstructRegionPool();
}

TEST_F(RCRegionTest, CopiesCountAndTheLastOneDestroysTheRegionOnce) {
    ShmUnitHeader* header = nullptr;
    {
        VShmPtr<char> first;
        first.Allocate(100);
        header = first.Region()->UnitHeader();
        // The copy shares the region and raises the count from 1 to 2. At the end of the scope the
        // two destructors bring it to 1 and then 0, and only the second one destroys the region.
        VShmPtr<char> second(first);
        EXPECT_EQ(first.Region()->RefCount(), 2);
        EXPECT_EQ(second.Data(), first.Data());
    }
    // Given back once: only the first of two requests gets it.
    EXPECT_EQ(unitAllocator->AllocateUnit(100), header);
    EXPECT_NE(unitAllocator->AllocateUnit(100), header);
}

TEST_F(RCRegionTest, AssigningTheRegionAlreadyHeldKeepsTheCount) {
    VShmPtr<char> pointer;
    pointer.Allocate(10);
    VShmPtr<char>& alias = pointer;
    // An assignment that released the old region before retaining the new one would drop the count
    // from 1 to 0 here and destroy the region it is about to hold.
    pointer = alias;
    EXPECT_EQ(pointer.Region()->RefCount(), 1);
    VShmPtr<char> other;
    // Had the region been destroyed, its 10-byte unit would be free and this request would receive
    // the same address.
    other.Allocate(10);
    EXPECT_NE(other.Data(), pointer.Data()) << "the only reference survived self-assignment";

    // Building a pointer from a raw region adds a reference of its own, so the count is 2. The
    // assignments between the two holders then leave it at 2.
    VShmPtr<char> same(pointer.Region());
    pointer = same;
    same = pointer;
    EXPECT_EQ(pointer.Region()->RefCount(), 2);

    VShmPtr<char> none;
    VShmPtr<char> alsoNone;
    none = alsoNone;
    EXPECT_EQ(none.Region(), nullptr);
}

TEST_F(RCRegionTest, AssigningAnEmptyPointerToTheLastHolderDestroysTheRegion) {
    VShmPtr<char> pointer;
    pointer.Allocate(100);
    ShmUnitHeader* header = pointer.Region()->UnitHeader();
    // The empty temporary brings nothing to retain, so the assignment only releases: the count
    // goes from 1 to 0 and the unit is free for the next request.
    pointer = VShmPtr<char>();
    EXPECT_EQ(pointer.Region(), nullptr);
    EXPECT_EQ(unitAllocator->AllocateUnit(100), header);
}

TEST_F(RCRegionTest, AssignmentMovesTheReferenceFromOneRegionToAnother) {
    VShmPtr<char> a;
    a.Allocate(10);
    VShmPtr<char> b;
    b.Allocate(10);
    // The copy keeps the first region alive: its count goes from 2 to 1 when a lets go, while the
    // region of b goes from 1 to 2.
    VShmPtr<char> keepA(a);
    a = b;
    EXPECT_EQ(keepA.Region()->RefCount(), 1);
    EXPECT_EQ(b.Region()->RefCount(), 2);
    EXPECT_EQ(a.Region(), b.Region());
}

TEST_F(RCRegionTest, AllocateDestroysTheOnlyHeldRegionBeforeMakingTheNew) {
    VShmPtr<char> pointer;
    pointer.Allocate(100);
    char* old = pointer.Data();
    // The old region is released first and the new one made after it, so the same unit can be
    // reused. Pointers into the old data are invalid after this call unless another holder keeps
    // that region.
    pointer.Allocate(100);
    EXPECT_EQ(pointer.Data(), old) << "the old unit was free again for the new region";
    EXPECT_EQ(pointer.Region()->RefCount(), 1);
}

TEST_F(RCRegionTest, CopyRegionDataNeverReadsPastTheData) {
    VShmPtr<char> pointer;
    pointer.Allocate(4);
    std::memcpy(pointer.Data(), "abcd", 4);
    char destination[8] = "-------";
    EXPECT_EQ(VShmPtrBase::CopyRegionData(destination, pointer, 3), destination);
    EXPECT_STREQ(destination, "abc----");
    // The copy is limited to the smaller of the request and the data size: 8 is cut to 4, and the
    // dashes behind stay. No terminator is added.
    VShmPtrBase::CopyRegionData(destination, pointer, 8);
    EXPECT_STREQ(destination, "abcd---");
    // A pointer without a region counts as zero bytes of data, so the destination is left as it
    // was.
    VShmPtrBase::CopyRegionData(destination, VShmPtrBase(), 8);
    EXPECT_STREQ(destination, "abcd---");
}

TEST_F(RCRegionTest, ReleaseOfAnEmptySlotCountDoesNothing) {
    // A default-built region, as in a pool slot not yet in use, starts with a count of 0. Release
    // must stop there: going below 0 would break the count, and deleting would be fatal for this
    // local object.
    RCRegion slot;
    EXPECT_EQ(slot.RefCount(), 0);
    EXPECT_EQ(slot.Origin(), RegionOrigin::Empty);
    slot.Release();
    EXPECT_EQ(slot.RefCount(), 0);
}

}  // namespace
