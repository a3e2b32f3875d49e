// Carves units of shared memory out of regions this object creates, so that data handed to other
// objects travels as (region id, offset, size) without copying. Units go back to a reuse list for
// later requests of the same length; regions live until the allocator goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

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
    // Puts the unit at the front of the reuse list; null is ignored.
    void ReleaseUnit(ShmUnitHeader* header);
    // A new region of `size` bytes, registered and open to other objects, as one free chunk; null
    // after a report when the kernel refuses it.
    ShmUnitHeader* CreateRegion(std::size_t size);

  private:
    ShmUnitHeader* TakeReleasedUnit(uint64_t length);
    std::list<ShmUnitHeader*>::iterator FindChunk(uint64_t length);

    std::list<ShmUnitHeader*> reuseList_;   // released units, newest first
    std::list<ShmUnitHeader*> freeChunks_;  // the free tail of every region
    MemoryMapAgent mapAgent_;
};

extern StaticInstance<ShmUnitAllocator> unitAllocator;
