// A loadable object with only the runtime's own stages and the four lifecycle entries: enough for
// the system-call layer to reach a kernel once it is booted.
#pragma once

#include "runtime/kernel_gate_table.h"

namespace probe_program {

const ObjectModule& Module();

}  // namespace probe_program
