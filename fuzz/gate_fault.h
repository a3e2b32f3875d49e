// A script step that plans one of the object's gates to fail: which of `gates`, on which of its
// next uses, with which status.
#pragma once

#include <span>

#include "kernel/kernel.h"
#include "script.h"

namespace fuzz {

inline void PlanGateFault(Script& script, host::Kernel& kernel, host::ObjectId object,
                          std::span<const Gate> gates) {
    const Gate gate = gates[script.Byte() % gates.size()];
    const uint32_t use = 1 + script.Byte() % 8;
    kernel.Faults().FailGate(object, gate, use, -1 - script.Byte() % 16);
}

}  // namespace fuzz
