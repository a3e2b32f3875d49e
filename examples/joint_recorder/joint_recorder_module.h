// The JointRecorder program as a loadable module.
#pragma once

#include "runtime/kernel_gate_table.h"

const ObjectModule& JointRecorderModule();
