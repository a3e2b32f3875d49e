// A plot of the twelve joint angles over time for a person to look at: an SVG with one panel per
// leg, written by hand so the simulator needs no drawing library.
#pragma once

#include <ostream>

#include "record_spool.h"

namespace host::sim {

void WriteJointPlot(std::ostream& out, PlayedFrames frames);

}  // namespace host::sim
