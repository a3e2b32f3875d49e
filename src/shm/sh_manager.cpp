/*
 * Guards the shared table for observers: without a live table or an output pointer a lookup
 * answers 2.
 */
#include "sh_manager.h"

VStatus SHManager::GetBaseAddress(int32_t regionId, void** base) {
    if (base == nullptr || !regionTable.IsLive()) {
        return kRegionNotAttached;
    }
    return regionTable->GetBaseAddress(regionId, base);
}

VStatus SHManager::ClearMemoryID() {
    if (regionTable.IsLive()) {
        regionTable->ClearMemoryID();
    }
    return kVStatusOK;
}
