// The object-wide table of shared memory regions: for every region id, the base address at which
// this object sees the region. Observers reach it through SHManager, the unit allocator through
// MemoryMapAgent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "runtime/static_instance.h"
#include "runtime/vstatus.h"

// GetBaseAddress: the region could not be attached.
inline constexpr VStatus kRegionNotAttached = 2;
// Register: the table already maps the region to another address.
inline constexpr VStatus kRegionBaseMismatch = 4;

class RegionTable {
  public:
    RegionTable() = default;
    RegionTable(const RegionTable&) = delete;
    RegionTable& operator=(const RegionTable&) = delete;

    // Looks the region up, attaching it on first use (or after a failed attach).
    VStatus GetBaseAddress(int32_t regionId, void** base);

    // Detaches every region of other objects and removes its entry. The object's own regions stay
    // (they were never attached and the allocator goes on using them), and a region that live data
    // still points into stays attached until the last such data goes.
    VStatus ClearMemoryID();

    // Enters one of the object's own regions, right after the allocator created it.
    VStatus Register(int32_t regionId, void* base);
    // Drops the entry of one of the object's own regions once the region is deleted.
    void Forget(int32_t regionId);

    // A descriptor of data inside a region starts pointing into it (true when the table now counts
    // it, so that the region stays attached) and later stops.
    bool HoldData(int32_t regionId);
    void DropData(int32_t regionId);

    // What the table holds for a region id: false when it has no entry.
    bool Find(int32_t regionId, void** base) const;
    std::size_t EntryCount() const { return entries_.size(); }

  private:
    struct Entry {
        void* base = nullptr;  // null while no attach has succeeded
        bool own = false;      // created by this object's allocator, never attached
        uint32_t liveData = 0;
        bool detachDue = false;  // cleared while data was still live
    };
    using Entries = std::map<uint32_t, Entry>;

    Entries::iterator Detach(Entries::iterator entry);

    Entries entries_;
};

extern StaticInstance<RegionTable> regionTable;

// Common part of SHManager and MemoryMapAgent: every one alive counts as a holder of the table, and
// the destruction of the last holder clears it.
class RegionTableHolder {
  public:
    static int32_t HolderCount();

  protected:
    RegionTableHolder();
    RegionTableHolder(const RegionTableHolder&);
    RegionTableHolder& operator=(const RegionTableHolder&) { return *this; }
    ~RegionTableHolder();
};
