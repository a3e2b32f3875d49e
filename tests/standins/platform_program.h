// A small loadable object whose static construction includes the platform's stages, for testing
// the platform API against the host's system objects.
#pragma once

#include <functional>

#include "runtime/kernel_gate_table.h"
#include "runtime/vstatus.h"

namespace platform_program {

// The object is named "PlatformProgram".
const ObjectModule& Module();
// The same program loaded under the logger's name, so that it is the system logger itself.
const ObjectModule& ModuleNamedAsLogger();

// What DoInit runs (nothing when empty) and the status DoDestroy returns.
std::function<VStatus()>& OnInit();
VStatus& DestroyStatus();

}  // namespace platform_program
