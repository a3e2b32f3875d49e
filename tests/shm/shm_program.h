// A small loadable object with the shared-memory layer's static stages, so that tests use the
// region table, the unit allocator and the region pool as a running object does.
#pragma once

#include "runtime/kernel_gate_table.h"

namespace shm_program {

const ObjectModule& Module();

}  // namespace shm_program
