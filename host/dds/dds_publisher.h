// Live joint states, transforms, log lines and the robot description over DDS (Eclipse Cyclone
// DDS, C API), as the ROS 2 topics /joint_states, /tf, /rosout and /robot_description, so that
// `ros2 topic echo`, RViz and PlotJuggler on any machine of the network see the robot move.
// Joint states, transforms and log lines are reliable and keep-all, so nothing is dropped; the
// robot description is transient-local, so a late viewer still gets it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

  private:
    struct Entities;
    explicit DdsPublisher(std::unique_ptr<Entities> entities);
    std::unique_ptr<Entities> entities_;
};

}  // namespace host::dds
