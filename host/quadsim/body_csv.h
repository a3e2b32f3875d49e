// body.csv (--physics): one row per played frame, the body at the end of the frame's period.
// Columns: frame,time_ms, base_x..base_z (m), base_qw..base_qz (unit quaternion), q0..q11
// (measured, integer micro-radians as the trace's), v0..v11 (rad/s), tau0..tau11 (servo torque,
// N·m), f0..f3 (each foot's contact force, N; legs in joint-table order).
#pragma once

#include <ostream>
#include <span>

#include "physics/body.h"
#include "record_spool.h"

namespace host::sim {

void WriteBodyCsv(std::ostream& out, Records<physics::BodyRow> rows);

}  // namespace host::sim
