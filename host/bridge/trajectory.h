// A joint trajectory as ROS 2 sends it (trajectory_msgs/msg/JointTrajectory, positions only), the
// check that takes or refuses it whole, and the frames it becomes: one per frame period, linear
// between its points.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "robot/joint_bank.h"

namespace host::bridge {

struct TrajectoryPoint {
    std::vector<double> positions;  // radians, in the order of the trajectory's joint names
    int64_t sec = 0;                // time_from_start
    uint32_t nanosec = 0;
};

struct JointTrajectory {
    std::vector<std::string> jointNames;
    std::vector<TrajectoryPoint> points;
};

// Far longer than a controller sends in one message, short enough that its frames stay small
// (60 s at 1 ms is 60,000 frames).
inline constexpr int64_t kMaxTrajectoryNs = int64_t{60} * 1000000000;
inline constexpr std::size_t kMaxTrajectoryPoints = 10000;

// A checked trajectory: the joint-table index of each named joint, and each point's angles in
// micro-radians and its time in nanoseconds from the start.
struct TrajectoryPlan {
    struct Point {
        std::vector<int32_t> microRadians;
        int64_t ns;
    };
    std::vector<std::size_t> joints;
    std::vector<Point> points;
};

// The plan, or why the whole trajectory is refused: an unknown or repeated joint name, a point
// whose positions do not match the names, a value that is not finite or lies outside its joint's
// limits, times that do not increase strictly or lie past kMaxTrajectoryNs.
std::variant<TrajectoryPlan, std::string> CheckTrajectory(const JointTrajectory& trajectory);

using FrameAngles = std::array<int32_t, JointBank::kJointCount>;

// The frames that play `plan` from `start` (where every joint stands when it begins), one per
// frame period: frame i holds the angles at time (i + 1) * period, linear between the points
// around that time (between `start` at time 0 and the first point before it), and the last
// point's angles once its time is reached. As many frames as reach the last point's time, then
// the last one repeated to fill whole vectors of `framesPerVector`. Joints the plan does not name
// keep their start angle.
std::vector<FrameAngles> TrajectoryFrames(const TrajectoryPlan& plan, const FrameAngles& start,
                                          uint64_t framePeriodMs, std::size_t framesPerVector);

}  // namespace host::bridge
