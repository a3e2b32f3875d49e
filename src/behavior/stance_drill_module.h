// The StanceDrill program as a loadable module: what a loader needs to start it.
#pragma once

#include "runtime/kernel_gate_table.h"

const ObjectModule& StanceDrillModule();
