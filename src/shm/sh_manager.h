// An observer's access to the object-wide region table. VObserver holds one (as its nested
// SHManager).
#pragma once

#include <cstdint>

#include "region_table.h"
#include "runtime/vstatus.h"

class SHManager : public RegionTableHolder {
  public:
    // 0 with `*base` set to the region's base address in this object, attaching the region the
    // first time; 2 when it cannot be attached (`*base` is left alone).
    VStatus GetBaseAddress(int32_t regionId, void** base);
    // Detaches the regions of other objects and empties the table of them; always 0.
    VStatus ClearMemoryID();
};
