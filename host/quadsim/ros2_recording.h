// run.mcap as rosbag2's MCAP storage writes it, for `ros2 bag play` and other ROS 2 tools: profile
// "ros2", each channel's schema its ROS 2 message definition (encoding "ros2msg", the dependencies
// after it as rosbag2 appends them), messages in plain CDR (encoding "cdr"), every channel's
// offered_qos_profiles, and times in virtual nanoseconds. Channels:
//   /joint_states       sensor_msgs/msg/JointState, each played frame's angles in radians; on a
//                       simulated body its measured angles, velocities and efforts instead
//   /tf                 tf2_msgs/msg/TFMessage, every link's transform at each played frame (on
//                       a body odom → base_link first)
//   /tf_static          tf2_msgs/msg/TFMessage, the feet, once at time 0
//   /clock              rosgraph_msgs/msg/Clock, the time of each joint state
//   /joint_commands     trajectory_msgs/msg/JointTrajectory, each command vector's frames
//   /robot_description  std_msgs/msg/String, the URDF, once at time 0
//   /rosout             rcl_interfaces/msg/Log, the host's and the object's log lines
//   /quadsim/messages   quadsim_msgs/msg/CaptureMessage, every capture line as decode --json
//                       gives it
#pragma once

#include <memory>
#include <span>

#include "effector/effector_service.h"
#include "log_lines.h"
#include "mcap/mcap_writer.h"
#include "physics/body.h"
#include "run_recording.h"

namespace host::sim {

// Written into `out` as the capture is given to it, line by line; the same
// inputs give the same bytes. The sources must outlive it.
std::unique_ptr<Recording> Ros2Recording(mcap::Output out, PlayedFrames played, LogLineReader& log,
                                         Records<physics::BodyRow> body = {});

}  // namespace host::sim
