#include "viewer_model.h"

namespace host::sim {
namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;
constexpr double kHipX = 0.065, kHipY = 0.045;  // hip joints from the body's centre
constexpr double kThigh = 0.07, kShank = 0.075;

// Positive angles swing a leg forward (hip, knee) and outward (roll).
constexpr ViewerJoint Hip(std::string_view name, std::size_t leg, double x, double y) {
    return {name, leg, {x, y, 0}, {0, -1, 0}, -120 * kDegree, 120 * kDegree};
}
constexpr ViewerJoint Roll(std::string_view name, std::size_t leg, double outward) {
    return {name, leg, {0, 0, 0}, {outward, 0, 0}, -15 * kDegree, 90 * kDegree};
}
constexpr ViewerJoint Knee(std::string_view name, std::size_t leg) {
    return {name, leg, {0, 0, -kThigh}, {0, -1, 0}, -30 * kDegree, 150 * kDegree};
}

// Joint-table order: the legs r4, r2, r5, r3, each with c1, c1/c2, c1/c2/c3.
constexpr ViewerModel kModel = {
    {0.20, 0.10, 0.05},
    {Hip("front_left_hip", 0, kHipX, kHipY), Roll("front_left_roll", 0, 1),
     Knee("front_left_knee", 0), Hip("front_right_hip", 1, kHipX, -kHipY),
     Roll("front_right_roll", 1, -1), Knee("front_right_knee", 1),
     Hip("rear_left_hip", 2, -kHipX, kHipY), Roll("rear_left_roll", 2, 1),
     Knee("rear_left_knee", 2), Hip("rear_right_hip", 3, -kHipX, -kHipY),
     Roll("rear_right_roll", 3, -1), Knee("rear_right_knee", 3)},
    {{{0, 0, -kShank}, {0, 0, -kShank}, {0, 0, -kShank}, {0, 0, -kShank}}},
};

}  // namespace

const ViewerModel& TheViewerModel() {
    return kModel;
}

}  // namespace host::sim
