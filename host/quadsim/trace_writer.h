// The trace: one CSV row per played frame, angles in integer micro-radians as commanded.
#pragma once

#include <ostream>

#include "record_spool.h"

namespace host::sim {

void WriteTrace(std::ostream& out, PlayedFrames frames);

}  // namespace host::sim
