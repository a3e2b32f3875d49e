// Module records that no loader may run: their prologue and teardown do nothing.
#pragma once

#include "runtime/kernel_services.h"

inline void NoPrologue(const void*) {}
inline void NoTeardown() {}

inline ObjectModule RecordOf(uint32_t abiVersion, const char* name) {
    return {abiVersion, name, NoPrologue, nullptr, nullptr, &kernelGateTable, NoTeardown};
}
