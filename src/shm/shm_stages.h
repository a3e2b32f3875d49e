// Construction and destruction of the shared-memory layer's singletons, and the order a program
// runs them in among its static stages: region table, unit allocator, region pool.
#pragma once

#include <array>

#include "runtime/program.h"

void ConstructRegionTable();
void DestroyRegionTable();
void ConstructUnitAllocator();
void DestroyUnitAllocator();
void ConstructRegionPool();
void DestroyRegionPool();

// Destroyed the other way round: while the pool goes, a region can still give its unit back to
// the allocator and its mapping back to the table.
inline constexpr std::array<StaticStage, 3> kSharedMemoryStages = {{
    {ConstructRegionTable, DestroyRegionTable},
    {ConstructUnitAllocator, DestroyUnitAllocator},
    {ConstructRegionPool, DestroyRegionPool},
}};
