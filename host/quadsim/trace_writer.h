// The trace: one CSV row per played frame, angles in integer micro-radians as commanded.
#pragma once

#include <ostream>
#include <span>

#include "effector/effector_service.h"

namespace host::sim {

void WriteTrace(std::ostream& out, std::span<const effector::PlayedFrame> frames);

}  // namespace host::sim
