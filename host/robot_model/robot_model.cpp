/*
 * Renders the joint table as URDF text, as JSON and as one transform per joint for given angles.
 * Each form walks the table in order, so index j means the same joint in the names, the model and
 * the transforms. The URDF and the transforms share one convention: at angle 0 a child's frame is
 * aligned with its parent's.
 */
#include "robot_model.h"

#include <charconv>
#include <cmath>

namespace host::robot_model {
namespace {

// The shortest text that reads back as the same double: short, exact and the same on every run.
std::string Number(double value) {
    // A double's shortest text takes at most 24 characters, so the conversion cannot run out of
    // room and its error code is not checked. to_chars writes no terminator; result.ptr marks the
    // end.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string Triple(const Vector3& v) {
    return Number(v.x) + " " + Number(v.y) + " " + Number(v.z);
}

nlohmann::json JsonOf(const Vector3& v) {
    return nlohmann::json::array({v.x, v.y, v.z});
}

void AppendLink(std::string& urdf, std::string_view name, double length) {
    urdf += "  <link name=\"" + std::string(name) + "\">\n";
    if (length > 0) {
        const std::string cylinder =
            "<cylinder radius=\"" + Number(kLinkRadius) + "\" length=\"" + Number(length) + "\"/>";
        // URDF centres a cylinder on its origin, so it is moved down by half its length: 0.065
        // gives -0.0325, and the shape runs from the link's frame to z = -0.065, where the knee's
        // frame sits.
        const std::string origin = "<origin xyz=\"0 0 " + Number(-length / 2) + "\"/>";
        urdf += "    <visual>" + origin + "<geometry>" + cylinder + "</geometry></visual>\n";
        urdf += "    <collision>" + origin + "<geometry>" + cylinder + "</geometry></collision>\n";
    }
    urdf += "  </link>\n";
}

}  // namespace

std::string Urdf() {
    std::string urdf = "<?xml version=\"1.0\"?>\n<robot name=\"quadsim_robot\">\n";
    urdf += "  <link name=\"" + std::string(kBaseLink) + "\">\n";
    const std::string box = "<box size=\"" + Triple(kBodySize) + "\"/>";
    urdf += "    <visual><geometry>" + box + "</geometry></visual>\n";
    urdf += "    <collision><geometry>" + box + "</geometry></collision>\n";
    urdf += "  </link>\n";
    // The body link is written above because no row has it as a child; each row adds one link and
    // the joint that hangs it on its parent.
    for (const ModelJoint& joint : kJoints) {
        AppendLink(urdf, joint.child, joint.childLength);
        urdf += "  <joint name=\"" + std::string(joint.name) + "\" type=\"revolute\">\n";
        urdf += "    <!-- locator " + std::string(joint.locator) + " -->\n";
        urdf += "    <parent link=\"" + std::string(joint.parent) + "\"/>\n";
        urdf += "    <child link=\"" + std::string(joint.child) + "\"/>\n";
        urdf += "    <origin xyz=\"" + Triple(joint.origin) + "\" rpy=\"0 0 0\"/>\n";
        urdf += "    <axis xyz=\"" + Triple(joint.axis) + "\"/>\n";
        urdf += "    <limit lower=\"" + Number(joint.lower) + "\" upper=\"" + Number(joint.upper) +
                "\" effort=\"1\" velocity=\"10\"/>\n";
        urdf += "  </joint>\n";
    }
    urdf += "</robot>\n";
    return urdf;
}

nlohmann::json JointNamesJson() {
    nlohmann::json names = nlohmann::json::array();
    for (const ModelJoint& joint : kJoints) {
        names.push_back(joint.name);
    }
    return names;
}

nlohmann::json ModelJson() {
    nlohmann::json joints = nlohmann::json::array();
    for (const ModelJoint& joint : kJoints) {
        joints.push_back({{"name", joint.name},
                          {"locator", joint.locator},
                          {"parent", joint.parent},
                          {"child", joint.child},
                          {"origin", JsonOf(joint.origin)},
                          {"axis", JsonOf(joint.axis)},
                          {"lower", joint.lower},
                          {"upper", joint.upper},
                          {"child_length", joint.childLength}});
    }
    return {{"base_link", kBaseLink},
            {"body_size", JsonOf(kBodySize)},
            {"link_radius", kLinkRadius},
            {"joints", joints}};
}

std::array<LinkTransform, kJointCount> LinkTransforms(
    std::span<const double, kJointCount> radians) {
    std::array<LinkTransform, kJointCount> transforms{};
    for (std::size_t j = 0; j < kJointCount; ++j) {
        const ModelJoint& joint = kJoints[j];
        const double half = radians[j] / 2;
        const double s = std::sin(half);
        // A turn by angle a about a unit axis is the quaternion (axis * sin(a/2), cos(a/2)): pi/2
        // about y gives (0, 0.7071, 0, 0.7071). An axis of another length would not give a unit
        // quaternion.
        transforms[j] = {joint.parent,
                         joint.child,
                         joint.origin,
                         {joint.axis.x * s, joint.axis.y * s, joint.axis.z * s, std::cos(half)}};
    }
    return transforms;
}

}  // namespace host::robot_model
