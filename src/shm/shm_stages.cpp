/*
 * Builds and tears down the shared-memory singletons; constructing a live one destroys the old
 * object first, and destroying an absent one does nothing.
 */
#include "shm_stages.h"

#include "rc_region.h"
#include "region_table.h"
#include "shm_unit_allocator.h"

void ConstructRegionTable() {
    regionTable.Construct();
}
void DestroyRegionTable() {
    regionTable.Destroy();
}
void ConstructUnitAllocator() {
    unitAllocator.Construct();
}
void DestroyUnitAllocator() {
    unitAllocator.Destroy();
}
void ConstructRegionPool() {
    regionPool.Construct();
}
void DestroyRegionPool() {
    regionPool.Destroy();
}
