#include "trace_writer.h"

namespace host::sim {

void WriteTrace(std::ostream& out, std::span<const effector::PlayedFrame> frames) {
    out << "frame,time_ms,vector,sub";
    for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
        out << ",j" << j;
    }
    out << '\n';
    for (const effector::PlayedFrame& frame : frames) {
        out << frame.frame << ',' << frame.timeMs << ',' << frame.vector << ',' << frame.sub;
        for (const int32_t angle : frame.angles) {
            out << ',' << angle;
        }
        out << '\n';
    }
}

}  // namespace host::sim
