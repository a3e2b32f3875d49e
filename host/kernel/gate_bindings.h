// Fills a loaded object's gate table with the host kernel's gates. The two context words carry
// the kernel and the object's id, so every gate knows its caller without global state.
#pragma once

#include "kernel_status.h"
#include "runtime/kernel_gate_table.h"

namespace host {

class Kernel;

void BindGates(KernelGateTable& table, Kernel& kernel, ObjectId object);
void UnbindGates(KernelGateTable& table);

}  // namespace host
