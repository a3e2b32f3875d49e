/*
 * Keeps a region's count in step with the pointers that hold it: constructing or copying retains,
 * Reset gives the reference back, and assignment, destruction and reallocation go through Reset.
 */
#include "vshm_ptr.h"

#include <algorithm>
#include <cstring>

VShmPtrBase::VShmPtrBase(RCRegion* region) : region_(region) {
    if (region_ != nullptr) {
        region_->Retain();
    }
}

VShmPtrBase::VShmPtrBase(const VShmPtrBase& other) : VShmPtrBase(other.region_) {}

VShmPtrBase& VShmPtrBase::operator=(const VShmPtrBase& other) {
    if (region_ == other.region_) {
        return *this;
    }
    RCRegion* incoming = other.region_;
    Reset();
    region_ = incoming;
    if (region_ != nullptr) {
        region_->Retain();
    }
    return *this;
}

VShmPtrBase::~VShmPtrBase() {
    Reset();
}

void VShmPtrBase::Reset() {
    if (region_ != nullptr) {
        // The member is cleared before the release, so this pointer no longer names the region
        // while Release runs.
        RCRegion* held = region_;
        region_ = nullptr;
        held->Release();
    }
}

void VShmPtrBase::AllocateRegion(std::size_t size) {
    Reset();
    auto* region = new RCRegion(size);
    if (region->DataAddress() == nullptr) {
        region->Release();
        return;
    }
    // No Retain here: the reference the new region starts with becomes this pointer's own, just as
    // the failure path above gives up that same one.
    region_ = region;
}

void* VShmPtrBase::CopyRegionData(void* destination, const VShmPtrBase& pointer, std::size_t n) {
    const RCRegion* region = pointer.region_;
    if (destination != nullptr && region != nullptr && region->DataAddress() != nullptr) {
        std::memcpy(destination, region->DataAddress(),
                    std::min<std::size_t>(n, region->DataSize()));
    }
    return destination;
}
