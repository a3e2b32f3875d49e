// The simulated body of --physics: the robot model in MuJoCo, a floating base on flat ground,
// gravity and contacts, a PD servo on each joint (servo_gains.h), stepped at a fixed step,
// single-threaded, so that the same run gives the same bits. Built only where MuJoCo is; elsewhere
// Open says so.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "robot/joint_body.h"
#include "robot_model/robot_model.h"

namespace host::physics {

inline constexpr std::size_t kFootCount = robot_model::kLegCount;

// The body at the end of one played frame's period: one row of body.csv.
struct BodyRow {
    uint64_t frame;
    uint64_t timeMs;                                     // the time of this state
    std::array<double, 3> position;                      // base_link in the world, m
    std::array<double, 4> orientation;                   // base_link's unit quaternion w, x, y, z
    std::array<int32_t, JointBank::kJointCount> angles;  // measured, micro-radians
    std::array<double, JointBank::kJointCount> velocities;  // rad/s
    std::array<double, JointBank::kJointCount> torques;     // servo torque, N·m
    std::array<double, kFootCount> footForces;              // each foot's contact force, N
};

struct BodyOptions {
    uint32_t stepMicroseconds = 1000;  // divides the frame period
    uint64_t framePeriodMs = 8;
    std::array<int32_t, JointBank::kJointCount> initialAngles{};  // micro-radians
    std::ostream* log = nullptr;                                  // "physics: ..." lines
    std::size_t rowCapacity = 65536;  // rows kept; later frames still play
    double gravity = 9.81;            // m/s², downwards
};

class Body : public JointBody {
  public:
    // The body posed at the initial angles, upright, its lowest point resting on the ground; null
    // and `problem` set when it cannot be made (no MuJoCo in this build, among others).
    static std::unique_ptr<Body> Open(const BodyOptions& options, std::string* problem);

    // True in a build with MuJoCo.
    static bool Available();

    // The joints' set points may be anything: a non-finite one is ignored (the joint keeps its
    // last) and one beyond the joint's limits is clamped to them, each with one log line per
    // joint for the run.
    bool PlayFrame(uint64_t frame, uint64_t nowMs, const JointTargets& targets,
                   JointBank& joints) override = 0;

    // The state now (after the last frame played, or as posed).
    virtual BodyRow State() const = 0;
    // The rows recorded (the first `rowCapacity`), unless they go to a sink (RecordInto).
    const std::vector<BodyRow>& Rows() const { return rows_; }
    // Recorded rows go to `sink` as they are made, and Rows() keeps none: a long run's rows then
    // need not stay in memory. Null: Rows() keeps them. Set before the first frame.
    void RecordInto(std::function<void(const BodyRow&)> sink) { rowSink_ = std::move(sink); }
    // Empty while the simulation is sound; why and when it stopped otherwise.
    const std::string& Divergence() const { return divergence_; }

  protected:
    // True while the record has room for another row.
    bool Recording(std::size_t capacity) const { return recorded_ < capacity; }
    void Record(const BodyRow& row) {
        ++recorded_;
        if (rowSink_) {
            rowSink_(row);
        } else {
            rows_.push_back(row);
        }
    }

    std::string divergence_;

  private:
    std::vector<BodyRow> rows_;
    std::size_t recorded_ = 0;
    std::function<void(const BodyRow&)> rowSink_;
};

}  // namespace host::physics
