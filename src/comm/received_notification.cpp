/*
 * Looks up regions and their data addresses by slot, where a bad index, an empty slot or a region
 * with no references left gives null instead of a pointer to use.
 */
#include "received_notification.h"

#include "shm/rc_region.h"

namespace {

void* allData[ReceivedNotification::kSlots];

}  // namespace

RCRegion* ReceivedNotification::RegionAt(int i) const {
    if (i < 0 || i >= count || i >= kSlots) {
        return nullptr;
    }
    RCRegion* region = slots[i];
    return region == nullptr || region->RefCount() <= 0 ? nullptr : region;
}

void* ReceivedNotification::DataAt(int i) const {
    const RCRegion* region = RegionAt(i);
    return region == nullptr ? nullptr : region->DataAddress();
}

void** ReceivedNotification::AllData() const {
    for (int i = 0; i < count && i < kSlots; ++i) {
        allData[i] = DataAt(i);
    }
    return allData;
}
