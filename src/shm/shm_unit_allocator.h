// Carves units of shared memory out of regions this object creates, so that data handed to other
// objects travels as (region id, offset, size) without copying. Units go back to a free list of
// their length for later requests of the same length; regions live until the allocator goes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "memory_map_agent.h"
#include "runtime/static_instance.h"
#include "shm_unit_header.h"

class ShmUnitAllocator {
  public:
    ShmUnitAllocator() = default;
    // Deletes every region created, then lets go of the region table.
    ~ShmUnitAllocator();
    ShmUnitAllocator(const ShmUnitAllocator&) = delete;
    ShmUnitAllocator& operator=(const ShmUnitAllocator&) = delete;

    // The header of a unit with room for `n` data bytes (the data starts 16 bytes later); null,
    // after a report, when no region can be created for it.
    ShmUnitHeader* AllocateUnit(std::size_t n);
    // Puts the unit at the front of the free list of its length; null is ignored.
    void ReleaseUnit(ShmUnitHeader* header);
    // A new region of `size` bytes, registered and open to other objects, as one free chunk; null
    // after a report when the kernel refuses it.
    ShmUnitHeader* CreateRegion(std::size_t size);

  private:
    // Released units of one length form a list, newest first, linked through the first data
    // bytes of each unit (unused while it is released); the unit headers stay as they are. Every
    // length from 24 bytes to 64 KiB has its list, so a release and a reuse take constant time.
    static constexpr uint64_t kLargestListedLength = 64 * 1024;
    static constexpr std::size_t kLengthClasses = 1024 / 8 + kLargestListedLength / 1024 + 1;
    static std::size_t ClassOf(uint64_t length);
    static bool IsListed(uint64_t length);

    ShmUnitHeader* TakeReleasedUnit(uint64_t length);
    std::list<ShmUnitHeader*>::iterator FindChunk(uint64_t length);

    std::array<ShmUnitHeader*, kLengthClasses> freeLists_{};
    // Units with no data bytes to hold a link, and those beyond the largest listed length: rare,
    // searched newest (last) first.
    std::vector<ShmUnitHeader*> otherReleased_;
    std::list<ShmUnitHeader*> freeChunks_;  // the free tail of every region
    MemoryMapAgent mapAgent_;
};

extern StaticInstance<ShmUnitAllocator> unitAllocator;
