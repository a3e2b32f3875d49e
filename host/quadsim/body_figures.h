// What the summary says about the simulated body (--physics): how closely each joint followed its
// commands, where the body ended up, and which joints ended too far from their last command.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "effector/effector_service.h"
#include "physics/body.h"
#include "record_spool.h"

namespace host::sim {

struct OffTarget {
    std::size_t joint;
    double degrees;  // how far from its last command it ended
};

struct BodyFigures {
    // Per joint, over the frames that commanded it: the largest and the RMS difference, in
    // degrees, between the command and the measured angle at the end of that frame's period.
    std::array<double, JointBank::kJointCount> largestErrorDeg{};
    std::array<double, JointBank::kJointCount> rmsErrorDeg{};
    double baseHeight = 0;  // m, base_link's origin above the ground, at the end
    double tiltDeg = 0;     // between the body's up and the world's
    std::array<bool, physics::kFootCount> footOnGround{};
    std::vector<OffTarget> offTarget;  // beyond the tolerance
    std::string divergence;            // empty unless the simulation stopped
};

// A foot bears weight when its contact force is above this.
inline constexpr double kFootContactNewtons = 0.01;

BodyFigures BodyFiguresOf(
    PlayedFrames played, Records<physics::BodyRow> rows, const physics::Body& body,
    const std::array<std::optional<int32_t>, JointBank::kJointCount>& lastCommanded,
    double toleranceDeg);

}  // namespace host::sim
