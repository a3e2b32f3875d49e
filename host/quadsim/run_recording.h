// run.mcap: the run for Foxglove, PlotJuggler and other MCAP readers, stamped with virtual time in
// nanoseconds. Channels (JSON messages with JSON schemas):
//   /joint_states       sensor_msgs/msg/JointState, each played frame's twelve angles in radians
//                       (with --physics the body's: measured angles, velocities and torques)
//   /joint_commands     quadsim.JointCommands, each command vector's frames as the object sent them
//   /tf                 tf2_msgs/msg/TFMessage, every link's transform at each played frame
//                       (with --physics odom → base_link first, from the body's pose)
//   /robot_description  std_msgs/msg/String, the URDF, once at time 0
//   /messages           quadsim.CaptureMessage, every capture line as `quadsim decode --json`
//                       gives it
//   /log                foxglove.Log, the host's and the object's log lines
#pragma once

#include <array>
#include <memory>
#include <span>

#include "effector/effector_service.h"
#include "log_lines.h"
#include "mcap/mcap_writer.h"
#include "physics/body.h"
#include "recording_merge.h"
#include "robot_model/robot_model.h"

namespace host::sim {

// A played frame's angles in radians, as every viewer takes them.
inline std::array<double, JointBank::kJointCount> RadiansOf(const effector::PlayedFrame& frame) {
    std::array<double, JointBank::kJointCount> radians{};
    for (std::size_t j = 0; j < radians.size(); ++j) {
        radians[j] = static_cast<double>(frame.angles[j]) / 1e6;
    }
    return radians;
}

// A body's measured angles in radians.
inline std::array<double, JointBank::kJointCount> RadiansOf(const physics::BodyRow& row) {
    std::array<double, JointBank::kJointCount> radians{};
    for (std::size_t j = 0; j < radians.size(); ++j) {
        radians[j] = static_cast<double>(row.angles[j]) / 1e6;
    }
    return radians;
}

// The body's base in odom.
inline robot_model::LinkTransform BaseOf(const physics::BodyRow& row) {
    return robot_model::BaseTransform(
        {row.position[0], row.position[1], row.position[2]},
        {row.orientation[1], row.orientation[2], row.orientation[3], row.orientation[0]});
}

// run.mcap written into `out` as the capture is given to it, line by line;
// the same inputs give the same bytes. With a simulated body's rows, /joint_states and /tf are the
// body's (measured, and odom → base_link first), one per row. The sources must outlive it.
std::unique_ptr<Recording> RunRecording(mcap::Output out, PlayedFrames played, LogLineReader& log,
                                        Records<physics::BodyRow> body = {});

}  // namespace host::sim
