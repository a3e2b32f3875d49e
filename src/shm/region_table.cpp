/*
 * Maps region ids to base addresses for the whole object, attaching a region on its first lookup
 * and remembering the address. Own regions enter through Register and leave through Forget. The
 * others are detached by ClearMemoryID, or later by DropData if descriptors still point into them.
 * Holders are counted outside the table, and the last one to go clears it.
 */
#include "region_table.h"

#include <iostream>

#include "pointer_form.h"
#include "runtime/kernel_services.h"

StaticInstance<RegionTable> regionTable;

namespace {

// Alive SHManagers and MemoryMapAgents. A plain counter rather than a member of the table, so that
// holders made before or outside a running program stay balanced.
int32_t holderCount = 0;

// Ids are keyed by their bit pattern: -1 becomes 4294967295, and the cast in Detach turns it back.
uint32_t Key(int32_t regionId) {
    return static_cast<uint32_t>(regionId);
}

}  // namespace

VStatus RegionTable::GetBaseAddress(int32_t regionId, void** base) {
    // An unknown id gets an entry with a null base here. It stays after a failed attach, and the
    // null makes the next call try again.
    Entry& entry = entries_[Key(regionId)];
    if (entry.base != nullptr) {
        // Still attached: a clear that waited for live data no longer applies.
        entry.detachDue = false;
        *base = entry.base;
        return kVStatusOK;
    }
    void* attached = nullptr;
    const int32_t status = kernel::AttachMemoryRegion(regionId, &attached);
    if (status != 0 || attached == nullptr) {
        std::cout << "VObserver::SHManager::GetBaseAddress()\n"
                  << "\tAttachMemoryRegion failed for " << AsPointer(regionId) << std::endl
                  << "\tsError = " << status << std::endl;
        return kRegionNotAttached;
    }
    entry.base = attached;
    *base = attached;
    return kVStatusOK;
}

VStatus RegionTable::ClearMemoryID() {
    // Detach erases the entry and returns the one after it, so the loop advances by hand in the
    // other cases.
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (entry->second.own) {
            ++entry;
        } else if (entry->second.liveData > 0) {
            // DropData detaches the region once liveData reaches 0, unless a GetBaseAddress call
            // withdraws the mark first.
            entry->second.detachDue = true;
            ++entry;
        } else {
            entry = Detach(entry);
        }
    }
    return kVStatusOK;
}

RegionTable::Entries::iterator RegionTable::Detach(Entries::iterator entry) {
    const auto regionId = static_cast<int32_t>(entry->first);
    const int32_t status = kernel::DetachMemoryRegion(regionId);
    // A failed detach is only reported; the entry goes all the same, so a later lookup attaches
    // afresh.
    if (status != 0) {
        std::cout << "VObserver::SHManager::ClearMemoryID()" << std::endl
                  << "\tDetachMemoryRegion() failed for " << AsPointer(regionId) << std::endl
                  << "\tsError = " << status << std::endl;
    }
    return entries_.erase(entry);
}

VStatus RegionTable::Register(int32_t regionId, void* base) {
    // An existing entry is left untouched: the same base again answers 0, another base answers 4
    // and the old address stays.
    const auto [entry, inserted] = entries_.try_emplace(Key(regionId), Entry{base, true});
    if (inserted || entry->second.base == base) {
        return kVStatusOK;
    }
    std::cout << "MemoryMapAgent::Register() : base address mismatch !\n"
              << "\tbase.org=" << AsPointer(entry->second.base) << ", base.new=" << AsPointer(base)
              << std::endl;
    return kRegionBaseMismatch;
}

void RegionTable::Forget(int32_t regionId) {
    const auto entry = entries_.find(Key(regionId));
    // Entries of attached regions are skipped, which keeps their mapping and live count.
    if (entry != entries_.end() && entry->second.own) {
        entries_.erase(entry);
    }
}

bool RegionTable::HoldData(int32_t regionId) {
    const auto entry = entries_.find(Key(regionId));
    // Own regions are not detached by the table and a null base has no mapping to keep, so neither
    // needs a count.
    if (entry == entries_.end() || entry->second.own || entry->second.base == nullptr) {
        return false;
    }
    ++entry->second.liveData;
    return true;
}

void RegionTable::DropData(int32_t regionId) {
    const auto entry = entries_.find(Key(regionId));
    if (entry == entries_.end() || entry->second.liveData == 0) {
        return;
    }
    // With liveData 2 and detachDue set, the first drop leaves 1 and the second detaches. Without
    // the mark the region stays attached for later lookups.
    if (--entry->second.liveData == 0 && entry->second.detachDue) {
        Detach(entry);
    }
}

// Never attaches; after a failed attach it returns true with a null base.
bool RegionTable::Find(int32_t regionId, void** base) const {
    const auto entry = entries_.find(Key(regionId));
    if (entry == entries_.end()) {
        return false;
    }
    *base = entry->second.base;
    return true;
}

int32_t RegionTableHolder::HolderCount() {
    return holderCount;
}

RegionTableHolder::RegionTableHolder() {
    ++holderCount;
}

// The copy's destructor will count down too, so copying has to count up.
RegionTableHolder::RegionTableHolder(const RegionTableHolder&) {
    ++holderCount;
}

RegionTableHolder::~RegionTableHolder() {
    // The last holder may outlive the table, in which case there is nothing to clear.
    if (--holderCount == 0 && regionTable.IsLive()) {
        regionTable->ClearMemoryID();
    }
}
