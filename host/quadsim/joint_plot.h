// A plot of the twelve joint angles over time for a person to look at: an SVG with one panel per
// leg, written by hand so the simulator needs no drawing library.
#pragma once

#include <ostream>
#include <span>

#include "effector/effector_service.h"

namespace host::sim {

void WriteJointPlot(std::ostream& out, std::span<const effector::PlayedFrame> frames);

}  // namespace host::sim
