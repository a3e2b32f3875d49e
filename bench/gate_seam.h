// Marks the gate seam of one loaded object for the allocation counter: its prologue and entries
// run as the object's side, every gate and system call it makes as the host's.
#pragma once

#include "runtime/kernel_gate_table.h"

namespace bench {

// A module that loads `module` with the seam marked. One such module at a time.
const ObjectModule& SeamMarked(const ObjectModule& module);

}  // namespace bench
