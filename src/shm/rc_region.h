// A reference-counted descriptor of data in a shared memory region: where the data lies in this
// object, which region holds it, at which offset, how large it is, and how many holders it has.
// The last Release destroys it; a unit of the object's own allocator then goes back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/static_instance.h"
#include "shm_unit_header.h"
#include "stack_allocator.h"

enum class RegionOrigin : int32_t {
    OwnUnit = 0,      // a unit of the unitAllocator, given back on destruction
    WrappedUnit = 1,  // over an existing unit header; gives nothing back
    External = 2,     // memory that belongs to somebody else
    Empty = 3,        // a free pool slot, or a region that got no data
};

// Destruction goes through RCRegion itself (Release), so nothing may derive from it.
class RCRegion final {
  public:
    // Count 0, no data.
    RCRegion();
    // A fresh unit of `size` bytes from the unitAllocator, count 1. When no unit can be had the
    // region has no data: origin Empty, data address null, size 0, and nothing is given back.
    explicit RCRegion(std::size_t size);
    // Over an existing unit header (null gives a region with no data, as above), count 1.
    explicit RCRegion(ShmUnitHeader* header);
    // Explicit values for memory of somebody else, count 1.
    RCRegion(int32_t regionId, uint32_t offset, void* address, uint32_t size);
    ~RCRegion();
    RCRegion(const RCRegion&) = delete;
    RCRegion& operator=(const RCRegion&) = delete;

    // Exact-size requests take a pool slot while the pool has one; everything else the heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* address) noexcept;

    void Retain() { ++refCount_; }
    // Drops one reference; the last one destroys the region, which must not be touched after.
    // A count that is already 0 is left alone.
    void Release();

    int32_t RefCount() const { return refCount_; }
    void* DataAddress() const { return dataAddress_; }
    uint32_t DataSize() const { return dataSize_; }
    void SetDataSize(uint32_t size) { dataSize_ = size; }
    int32_t RegionID() const { return regionId_; }
    uint32_t DataOffset() const { return dataOffset_; }
    RegionOrigin Origin() const { return origin_; }
    bool IsOwnUnit() const { return origin_ == RegionOrigin::OwnUnit; }
    // The unit header in front of the data; null for origins that have none.
    ShmUnitHeader* UnitHeader() const;

  private:
    void WrapUnit(ShmUnitHeader* header, uint32_t size);

    int32_t refCount_ = 1;
    RegionOrigin origin_ : 8 = RegionOrigin::Empty;
    // Set while the region table counts this descriptor as live data in its region. It shares the
    // origin's word, so that a descriptor stays six words on a 32-bit target.
    bool holdsMapping_ : 1 = false;
    int32_t regionId_ = 0;
    uint32_t dataOffset_ = 0;
    uint32_t dataSize_ = 0;
    void* dataAddress_ = nullptr;
};

inline constexpr int kRegionPoolSlots = 20;
using RegionPool = StackAllocator<RCRegion, kRegionPoolSlots>;

extern StaticInstance<RegionPool> regionPool;
