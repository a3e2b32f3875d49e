// Construction and destruction of the shared-memory layer's singletons, listed by a program as
// static stages in this order: region table, unit allocator, region pool.
#pragma once

void ConstructRegionTable();
void DestroyRegionTable();
void ConstructUnitAllocator();
void DestroyUnitAllocator();
void ConstructRegionPool();
void DestroyRegionPool();
