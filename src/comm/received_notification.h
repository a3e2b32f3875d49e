// What one notify message brought, as the observer's notify handling hands it to its user. The
// record does not own the regions: each one's reference belongs to the observer's data record,
// until a ready report gives it back.
#pragma once

#include <cstdint>

#include "runtime/service_entry.h"

class RCRegion;

struct ReceivedNotification {
    static constexpr int kSlots = 14;

    int32_t reserved = 0;
    ServiceEntry sender{-1, -1};
    int32_t level = -1;
    int32_t count = 0;
    int32_t units = 0;
    RCRegion* slots[kSlots] = {};

    // Null outside 0 to count - 1, for an empty slot, and for a region nobody holds any more.
    RCRegion* RegionAt(int i) const;
    void* DataAt(int i) const;
    // DataAt of every filled slot, in an array of 14 addresses shared by every record of the
    // object and overwritten by each call; elements from count on keep what earlier calls left.
    void** AllData() const;
};
