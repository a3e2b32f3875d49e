/*
 * Forwards to the shared region table while it is live; otherwise Register answers 4 and Forget
 * does nothing.
 */
#include "memory_map_agent.h"

VStatus MemoryMapAgent::Register(int32_t regionId, void* base) {
    if (!regionTable.IsLive()) {
        return kRegionBaseMismatch;
    }
    return regionTable->Register(regionId, base);
}

void MemoryMapAgent::Forget(int32_t regionId) {
    if (regionTable.IsLive()) {
        regionTable->Forget(regionId);
    }
}
