/*
 * Ties a descriptor's lifetime to the memory it describes: construction takes a unit, wraps one or
 * counts itself in the region table, and destruction undoes just that. The descriptors themselves
 * come from a fixed pool, with the heap as fallback. The allocator, table and pool are each
 * checked for being live before use.
 */
#include "rc_region.h"

#include "region_table.h"
#include "shm_unit_allocator.h"

StaticInstance<RegionPool> regionPool;

namespace {

// A descriptor is five 32-bit words and the data address: six words on a 32-bit target.
struct SixWords {
    int32_t words[5];
    void* address;
};
static_assert(sizeof(RCRegion) == sizeof(SixWords));

}  // namespace

RCRegion::RCRegion() : refCount_(0) {}

RCRegion::RCRegion(std::size_t size) {
    // AllocateUnit refuses sizes that do not fit in 32 bits, so the cast below loses nothing.
    ShmUnitHeader* unit = unitAllocator.IsLive() ? unitAllocator->AllocateUnit(size) : nullptr;
    if (unit != nullptr) {
        origin_ = RegionOrigin::OwnUnit;
        WrapUnit(unit, static_cast<uint32_t>(size));
    }
}

// The size word of a unit counts its header too; the data is 16 bytes shorter.
RCRegion::RCRegion(ShmUnitHeader* header) {
    // A size word of 116 gives 100 data bytes; one of 16 or less gives 0 instead of wrapping
    // around.
    if (header != nullptr) {
        origin_ = RegionOrigin::WrappedUnit;
        WrapUnit(header, header->size > kShmUnitHeaderSize ? header->size - kShmUnitHeaderSize : 0);
    }
}

// The table counts only attached regions of other objects. Its answer is kept in holdsMapping_, so
// the destructor calls DropData only for a hold that was counted.
RCRegion::RCRegion(int32_t regionId, uint32_t offset, void* address, uint32_t size)
    : origin_(RegionOrigin::External),
      holdsMapping_(regionTable.IsLive() && regionTable->HoldData(regionId)),
      regionId_(regionId),
      dataOffset_(offset),
      dataSize_(size),
      dataAddress_(address) {}

RCRegion::~RCRegion() {
    if (IsOwnUnit() && unitAllocator.IsLive()) {
        unitAllocator->ReleaseUnit(UnitHeader());
    }
    if (holdsMapping_ && regionTable.IsLive()) {
        regionTable->DropData(regionId_);
    }
}

void RCRegion::WrapUnit(ShmUnitHeader* header, uint32_t size) {
    regionId_ = header->regionId;
    dataOffset_ = header->offset + kShmUnitHeaderSize;
    dataSize_ = size;
    dataAddress_ = UnitData(header);
}

void* RCRegion::operator new(std::size_t size) {
    if (size == sizeof(RCRegion) && regionPool.IsLive() && regionPool->HasFreeSlot()) {
        return regionPool->TakeSlot();
    }
    return ::operator new(size);
}

void RCRegion::operator delete(void* address) noexcept {
    // Pool and heap descriptors can be alive together, so the address decides where the storage
    // goes back.
    if (address != nullptr && regionPool.IsLive() && regionPool->OwnsSlot(address)) {
        regionPool->GiveSlot(static_cast<RCRegion*>(address));
        return;
    }
    ::operator delete(address);
}

void RCRegion::Release() {
    // A descriptor released down to 0 must have come from new, because it deletes itself here.
    if (refCount_ > 0 && --refCount_ == 0) {
        delete this;
    }
}

ShmUnitHeader* RCRegion::UnitHeader() const {
    const bool hasHeader = origin_ == RegionOrigin::OwnUnit || origin_ == RegionOrigin::WrappedUnit;
    // Without data there is no address to step back from; otherwise the header starts 16 bytes
    // before it.
    if (!hasHeader || dataAddress_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<ShmUnitHeader*>(static_cast<unsigned char*>(dataAddress_) -
                                            kShmUnitHeaderSize);
}
