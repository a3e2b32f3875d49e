// The robot's geometry for the viewer's 3D view: body size, and for every joint (in joint-table
// order) its leg, its origin relative to the previous joint of the leg (the first one's relative
// to the body's centre), its axis and limits. Metres and radians; x forward, y left, z up.
#pragma once

#include <array>
#include <string_view>

#include "robot/joint_bank.h"

namespace host::sim {

struct ViewerJoint {
    std::string_view name;
    std::size_t leg;
    std::array<double, 3> origin;
    std::array<double, 3> axis;
    double lower;
    double upper;
};

struct ViewerModel {
    std::array<double, 3> body;  // length, width, height
    std::array<ViewerJoint, JointBank::kJointCount> joints;
    std::array<std::array<double, 3>, 4> feet;  // from each leg's last joint
};

const ViewerModel& TheViewerModel();

}  // namespace host::sim
