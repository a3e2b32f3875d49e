// The simulator as a ROS 2 node "/quadsim" over DDS (Eclipse Cyclone DDS, C API): it publishes
// /joint_states, /tf, /clock, /rosout, /robot_description and /tf_static, and takes
// /joint_trajectory, so that `ros2 topic echo`, RViz, PlotJuggler and controllers on any machine
// of the network see the robot move and drive it. Its participant's entry on ros_discovery_info
// names the node and every reader and writer, as ROS 2 nodes announce themselves.
//
// QoS as ROS 2 tools expect it: /joint_states, /tf and /clock reliable and volatile, their writers
// keep-all (a keep-all reader misses nothing; a keep-last reader that takes slowly keeps only the
// newest); /rosout transient-local keep-last 1000, as rcl's log readers ask; /robot_description
// and /tf_static transient-local keep-last 1, so a late viewer still gets them; /joint_trajectory
// read reliable, keep-last 10.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/trajectory.h"
#include "robot_model/robot_model.h"

namespace host::dds {

inline constexpr std::size_t kJoints = 12;

class DdsPublisher {
  public:
    // Joins DDS domain `domain`; nothing and the reason when that fails. Cyclone reads its
    // configuration (which interface, which peers) from CYCLONEDDS_URI.
    static std::unique_ptr<DdsPublisher> Open(uint32_t domain, std::string* error);
    // Waits, at most `linger`, until the readers have acknowledged everything, then leaves.
    ~DdsPublisher();
    DdsPublisher(const DdsPublisher&) = delete;
    DdsPublisher& operator=(const DdsPublisher&) = delete;

    // Waits until `readers` readers of /joint_states have matched, at most `timeout`; the number
    // that matched.
    uint32_t WaitForReaders(uint32_t readers, std::chrono::milliseconds timeout);

    // Times are virtual time in nanoseconds; angles radians in joint-table order. A simulated
    // body (--physics) adds its measured velocities (rad/s) and efforts (N·m), and its base's
    // place in odom ahead of the legs' transforms.
    struct Measured {
        std::array<double, kJoints> velocities;
        std::array<double, kJoints> efforts;
    };
    bool JointState(uint64_t timeNs, const std::array<double, kJoints>& radians,
                    const Measured* measured = nullptr);
    bool Transforms(uint64_t timeNs, const std::array<double, kJoints>& radians,
                    const robot_model::LinkTransform* base = nullptr);
    bool Log(uint64_t timeNs, std::string_view name, std::string_view text);
    bool RobotDescription(std::string_view urdf);
    // The fixed frames: each leg's foot at the end of its shin.
    bool StaticTransforms();
    bool Clock(uint64_t timeNs);
    // Hands each trajectory received since the last call to `take`, in order of arrival.
    void TakeTrajectories(const std::function<void(const bridge::JointTrajectory&)>& take);

  private:
    struct Entities;
    explicit DdsPublisher(std::unique_ptr<Entities> entities);
    static bool AnnounceNode(const Entities& entities);
    std::unique_ptr<Entities> entities_;
};

}  // namespace host::dds
