// The unit allocator's access to the object-wide region table, through which it enters the regions
// it creates so that the object finds them without attaching.
#pragma once

#include <cstdint>

#include "region_table.h"
#include "runtime/vstatus.h"

class MemoryMapAgent : public RegionTableHolder {
  public:
    // 0 when the table now maps `regionId` to `base`; 4 when it already mapped it elsewhere.
    VStatus Register(int32_t regionId, void* base);
    // The region was deleted: its entry goes, without a detach.
    void Forget(int32_t regionId);
};
