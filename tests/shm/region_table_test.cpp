// The object-wide region table: attaching regions of other objects once, the object's own
// regions, failed attaches, clearing, base mismatches and the holder count.
#include <gtest/gtest.h>

#include <cstring>

#include "booted_shm.h"
#include "shm/memory_map_agent.h"
#include "shm/pointer_form.h"
#include "shm/rc_region.h"
#include "shm/region_table.h"
#include "shm/sh_manager.h"
#include "shm/shm_stages.h"
#include "shm/shm_unit_allocator.h"
#include "stdout_capture.h"

namespace {

using RegionTableTest = BootedShm;

// Formats an id the way the diagnostics do, so the expected messages can be put together from ids
// known only at run time.
std::string Hex(int32_t id) {
    std::ostringstream out;
    out << AsPointer(id);
    return out.str();
}

TEST_F(RegionTableTest, ARegionIsAttachedOnceAndThenFoundAtTheSameAddress) {
    void* peerBase = nullptr;
    const int32_t region = PeerRegion(&peerBase);
    std::memcpy(peerBase, "peer", 5);
    SHManager manager;
    void* base = nullptr;
    ASSERT_EQ(manager.GetBaseAddress(region, &base), 0);
    // The same memory is mapped twice, once for the peer and once for the object, so the addresses
    // differ while the contents agree.
    EXPECT_NE(base, peerBase);
    EXPECT_STREQ(static_cast<const char*>(base), "peer");
    void* again = nullptr;
    ASSERT_EQ(manager.GetBaseAddress(region, &again), 0);
    EXPECT_EQ(again, base);
    // The second lookup was answered from the table; only the first one reached the kernel.
    EXPECT_EQ(CountRegionEvents("region_attach"), 1);
}

TEST_F(RegionTableTest, TheObjectsOwnRegionsAreFoundWithoutAttachingAndSurviveAClear) {
    ShmUnitHeader* unit = unitAllocator->AllocateUnit(100);
    SHManager manager;
    // Round 0 finds the entry recorded when the allocator created the region; round 1 shows that
    // the clear in between left it in place.
    for (int round = 0; round < 2; ++round) {
        void* base = nullptr;
        ASSERT_EQ(manager.GetBaseAddress(unit->regionId, &base), 0);
        // The first unit of a region sits at offset 0, so the region's base and the unit's address
        // are the same.
        EXPECT_EQ(base, unit);
        StdoutCapture out;
        EXPECT_EQ(manager.ClearMemoryID(), 0);
        EXPECT_EQ(out.Take(), "");
    }
    EXPECT_EQ(CountRegionEvents("region_attach"), 0);
    EXPECT_EQ(CountRegionEvents("region_detach"), 0);
}

TEST_F(RegionTableTest, AFailedAttachKeepsAnEntryWithoutBaseThatIsTriedAgain) {
    const int32_t region = PeerRegion();
    Kernel().Faults().FailGate(object_, Gate::AttachMemoryRegion, 1, host::kOutOfMemory);
    SHManager manager;
    // A recognizable non-null value, so that a write on the failing path would show.
    void* base = &manager;
    StdoutCapture out;
    EXPECT_EQ(manager.GetBaseAddress(region, &base), kRegionNotAttached);
    EXPECT_EQ(out.Take(),
              "VObserver::SHManager::GetBaseAddress()\n\tAttachMemoryRegion failed for " +
                  Hex(region) + "\n\tsError = -11\n");
    EXPECT_EQ(base, &manager) << "base is not written";
    void* stored = &manager;
    // The failed attach leaves an entry whose base is null, so finding an entry does not yet mean
    // that the region is mapped.
    ASSERT_TRUE(regionTable->Find(region, &stored));
    EXPECT_EQ(stored, nullptr);

    // A null base makes the lookup attach again. Only the first call was set to fail, so this one
    // succeeds and fills in the same entry.
    ASSERT_EQ(manager.GetBaseAddress(region, &base), 0);
    EXPECT_NE(base, nullptr);
    EXPECT_EQ(CountRegionEvents("region_attach"), 1);
}

TEST_F(RegionTableTest, AnEntryWithoutBaseMismatchesARegisterAndIsDetachedByAClear) {
    Kernel().Faults().FailGate(object_, Gate::AttachMemoryRegion, 1, host::kOutOfMemory);
    const int32_t region = PeerRegion();
    SHManager manager;
    MemoryMapAgent agent;
    void* base = nullptr;
    {
        // This inner capture takes the attach failure message, so that the later one holds just
        // the mismatch and the detach report.
        StdoutCapture out;
        manager.GetBaseAddress(region, &base);
    }
    auto* address = reinterpret_cast<void*>(std::uintptr_t{0x1000});
    StdoutCapture out;
    // The stored null base counts as an address that differs from 0x1000, so registering does not
    // fill the entry in.
    EXPECT_EQ(agent.Register(region, address), kRegionBaseMismatch);
    // The clear tries to detach this entry too. The kernel refuses with -9 as the region was never
    // attached, yet the entry is dropped and the result is still 0.
    EXPECT_EQ(manager.ClearMemoryID(), 0);
    EXPECT_EQ(
        out.Take(),
        "MemoryMapAgent::Register() : base address mismatch !\n\tbase.org=0, base.new=0x1000\n"
        "VObserver::SHManager::ClearMemoryID()\n\tDetachMemoryRegion() failed for " +
            Hex(region) + "\n\tsError = -9\n");
    EXPECT_FALSE(regionTable->Find(region, &base));
}

TEST_F(RegionTableTest, RegisterAcceptsTheSameAddressAgainAndKeepsTheFirstOtherwise) {
    MemoryMapAgent agent;
    // Addresses made from plain numbers are enough here, because Register compares and stores them
    // without reading what they point to.
    auto* first = reinterpret_cast<void*>(std::uintptr_t{0xbeef0});
    auto* other = reinterpret_cast<void*>(std::uintptr_t{0xcafe0});
    EXPECT_EQ(agent.Register(0x77, first), 0);
    EXPECT_EQ(agent.Register(0x77, first), 0);
    StdoutCapture out;
    // On a mismatch the caller gets an error and the table keeps the first address, so data
    // already located through it stays valid.
    EXPECT_EQ(agent.Register(0x77, other), kRegionBaseMismatch);
    EXPECT_EQ(out.Take(),
              "MemoryMapAgent::Register() : base address mismatch !\n\tbase.org=0xbeef0, "
              "base.new=0xcafe0\n");
    void* stored = nullptr;
    ASSERT_TRUE(regionTable->Find(0x77, &stored));
    EXPECT_EQ(stored, first);
}

TEST_F(RegionTableTest, AClearWithOneFailingDetachReportsItAndStillEmptiesTheTable) {
    SHManager manager;
    {
        StdoutCapture out;
        EXPECT_EQ(manager.ClearMemoryID(), 0);
        EXPECT_EQ(out.Take(), "") << "an empty table";
    }
    const int32_t low = PeerRegion();
    const int32_t high = PeerRegion();
    void* base = nullptr;
    // Looked up high first, yet the first detach, the one set to fail, is that of low: the clear
    // does not follow the order of lookups.
    manager.GetBaseAddress(high, &base);
    manager.GetBaseAddress(low, &base);
    Kernel().Faults().FailGate(object_, Gate::DetachMemoryRegion, 1, host::kTargetBusy);
    StdoutCapture out;
    // A failing detach neither stops the loop nor changes the result, so callers learn of it from
    // the printed message alone. Both entries go, but only the detach of high succeeds, hence one
    // event.
    EXPECT_EQ(manager.ClearMemoryID(), 0);
    EXPECT_EQ(out.Take(),
              "VObserver::SHManager::ClearMemoryID()\n\tDetachMemoryRegion() failed for " +
                  Hex(low) + "\n\tsError = -7\n");
    EXPECT_EQ(regionTable->EntryCount(), 0u);
    EXPECT_EQ(CountRegionEvents("region_detach"), 1);
}

TEST_F(RegionTableTest, ARegionThatLiveDataPointsIntoStaysMappedUntilTheDataGoes) {
    void* peerBase = nullptr;
    const int32_t region = PeerRegion(&peerBase);
    std::memcpy(static_cast<char*>(peerBase) + 64, "live", 5);
    SHManager manager;
    void* base = nullptr;
    ASSERT_EQ(manager.GetBaseAddress(region, &base), 0);
    // A region descriptor over attached memory marks the table entry as in use. Its data starts 64
    // bytes into the view, so offset and address are both moved by 64.
    auto* data = new RCRegion(region, 64, static_cast<char*>(base) + 64, 5);

    // The entry is in use, so the clear only notes that it should go; unmapping now would leave
    // data pointing at nothing.
    manager.ClearMemoryID();
    EXPECT_EQ(CountRegionEvents("region_detach"), 0);
    ASSERT_EQ(Kernel().DeleteSharedMemoryRegion(peer_, region), 0);
    ASSERT_TRUE(ObjectHasView(region)) << "the creator's delete leaves an attached view";
    EXPECT_STREQ(static_cast<const char*>(data->DataAddress()), "live");

    // The last user of the entry carries out the postponed clear: it detaches the region and
    // removes the entry.
    data->Release();
    EXPECT_EQ(CountRegionEvents("region_detach"), 1);
    EXPECT_FALSE(ObjectHasView(region));
    EXPECT_EQ(regionTable->EntryCount(), 0u);
}

TEST_F(RegionTableTest, ALookupAfterADeferredClearKeepsTheEntry) {
    const int32_t region = PeerRegion();
    SHManager manager;
    void* base = nullptr;
    manager.GetBaseAddress(region, &base);
    auto* data = new RCRegion(region, 0, base, 4);
    manager.ClearMemoryID();
    void* again = nullptr;
    // This lookup finds the entry that is waiting to be cleared, returns its base and cancels the
    // pending clear. Without that, the release below would unmap an address just handed out.
    ASSERT_EQ(manager.GetBaseAddress(region, &again), 0);
    EXPECT_EQ(again, base);
    data->Release();
    EXPECT_EQ(CountRegionEvents("region_attach"), 1);
    EXPECT_EQ(CountRegionEvents("region_detach"), 0) << "the entry is in use again";
    EXPECT_TRUE(regionTable->Find(region, &again));
}

TEST_F(RegionTableTest, TheLastHolderToGoClearsTheTable) {
    ShmUnitHeader* unit = unitAllocator->AllocateUnit(100);
    EXPECT_EQ(RegionTableHolder::HolderCount(), 1) << "the unit allocator's agent";
    const int32_t region = PeerRegion();
    {
        SHManager first;
        // Copying a manager adds a holder, so the count is one for the allocator's agent plus two
        // managers, 3 in all.
        SHManager second(first);
        EXPECT_EQ(RegionTableHolder::HolderCount(), 3);
        void* base = nullptr;
        first.GetBaseAddress(region, &base);
    }
    EXPECT_EQ(RegionTableHolder::HolderCount(), 1);
    // One entry is the unit's own region and the other the peer's. The managers' destructors
    // cleared neither, since a holder remained.
    EXPECT_EQ(regionTable->EntryCount(), 2u) << "the allocator still holds the table";
    void* base = nullptr;
    EXPECT_TRUE(regionTable->Find(unit->regionId, &base));

    // The last holder leaves with the allocator, and this empties the table completely, including
    // entries for the object's own regions, which ClearMemoryID keeps.
    DestroyUnitAllocator();
    EXPECT_EQ(RegionTableHolder::HolderCount(), 0);
    EXPECT_EQ(regionTable->EntryCount(), 0u);
    EXPECT_EQ(CountRegionEvents("region_detach"), 1) << "only the peer's region was attached";
}

}  // namespace
