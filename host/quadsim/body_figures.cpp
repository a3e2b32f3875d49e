/*
 * Sums up a run of the simulated body by comparing each recorded row with the frame played under
 * the same number, then judging the end from the body's present state. That state is asked of the
 * body itself, because recording may have stopped at its capacity before the run did.
 */
#include "body_figures.h"

#include <algorithm>
#include <cmath>

#include "robot/degrees.h"

namespace host::sim {

BodyFigures BodyFiguresOf(
    PlayedFrames played, Records<physics::BodyRow> rows, const physics::Body& body,
    const std::array<std::optional<int32_t>, JointBank::kJointCount>& lastCommanded,
    double toleranceDeg) {
    BodyFigures figures;
    std::array<double, JointBank::kJointCount> squares{};
    std::size_t counted = 0;
    // Rows and played frames go together frame by frame; a frame the body stopped in has no row.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const physics::BodyRow row = rows[r];
        if (row.frame >= played.size()) {
            break;
        }
        const effector::PlayedFrame frame = played[row.frame];
        for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
            const double error = std::abs(DegreesOf(frame.angles[j]) - DegreesOf(row.angles[j]));
            figures.largestErrorDeg[j] = std::max(figures.largestErrorDeg[j], error);
            squares[j] += error * error;
        }
        ++counted;
    }
    for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
        // Errors of 3 and 4 degrees give sqrt(25 / 2), about 3.54; with no rows the result is 0,
        // not a division by zero.
        figures.rmsErrorDeg[j] = counted == 0 ? 0 : std::sqrt(squares[j] / counted);
    }
    const physics::BodyRow now = body.State();
    figures.baseHeight = now.position[2];
    const double qx = now.orientation[1];
    const double qy = now.orientation[2];
    // Rounding may carry the value just past 1, where acos gives NaN. A quarter roll has qx² =
    // 0.5, so up is 0 and the tilt 90 degrees.
    const double up = std::clamp(1 - 2 * (qx * qx + qy * qy), -1.0, 1.0);  // world z of body z
    figures.tiltDeg = std::acos(up) * 180.0 / kPi;
    for (std::size_t f = 0; f < physics::kFootCount; ++f) {
        figures.footOnGround[f] = now.footForces[f] > kFootContactNewtons;
    }
    for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
        // A joint that was never commanded has no target to miss.
        if (lastCommanded[j]) {
            const double off = std::abs(DegreesOf(*lastCommanded[j]) - DegreesOf(now.angles[j]));
            if (off > toleranceDeg) {
                figures.offTarget.push_back({j, off});
            }
        }
    }
    figures.divergence = body.Divergence();
    return figures;
}

}  // namespace host::sim
