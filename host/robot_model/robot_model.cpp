/*
 * Turns the constant joint table and the body constants into a URDF text, a MuJoCo model text,
 * JSON for a viewer, and link transforms. Nothing is stored between calls, so the output depends
 * only on the table and the arguments. The URDF is one flat walk over the table, while the MuJoCo
 * model is built by recursion, because there a child body is nested inside its parent. Both take
 * their inertias from BodyInertial and LinkInertial and their text from Number, so the two
 * descriptions agree to the last digit.
 */
#include "robot_model.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace host::robot_model {
namespace {

// The shortest text that reads back as the same double: short, exact and the same on every run.
std::string Number(double value) {
    // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
    // 32 are enough and the result's error code needs no test. No NUL is written, hence the length
    // taken from result.ptr.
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

// The products of inertia are written as 0 because the moments are principal ones about the link
// frame's own axes.
std::string UrdfInertial(const Inertial& inertial) {
    const Vector3& i = inertial.moments;
    return "    <inertial><origin xyz=\"" + Triple(inertial.centre) + "\"/><mass value=\"" +
           Number(inertial.mass) + "\"/><inertia ixx=\"" + Number(i.x) +
           "\" ixy=\"0\" ixz=\"0\" iyy=\"" + Number(i.y) + "\" iyz=\"0\" izz=\"" + Number(i.z) +
           "\"/></inertial>\n";
}

// The leg whose shin `joint` moves (its knee), if it is one.
std::optional<std::size_t> LegOfKnee(const ModelJoint& joint) {
    // The index is the distance from the table's start, so `joint` must refer to an element of
    // kJoints itself; a copy would give a meaningless index. Element 5 gives 5 % 3 = 2, a knee,
    // and 5 / 3 = leg 1.
    const auto index = static_cast<std::size_t>(&joint - kJoints.data());
    if (index % kJointsPerLeg != kJointsPerLeg - 1) {
        return std::nullopt;
    }
    return index / kJointsPerLeg;
}

// A link's frame sits at its joint and the link hangs down from it, but a URDF cylinder is centred
// on its origin, so it is moved down by half its length. A shin of 0.07 m has its cylinder at z =
// -0.035 and its foot sphere at z = -0.07.
void AppendLink(std::string& urdf, const ModelJoint& joint) {
    urdf += "  <link name=\"" + std::string(joint.child) + "\">\n";
    const double length = joint.childLength;
    const std::string cylinder =
        "<cylinder radius=\"" + Number(kLinkRadius) + "\" length=\"" + Number(length) + "\"/>";
    const std::string origin = "<origin xyz=\"0 0 " + Number(-length / 2) + "\"/>";
    urdf += "    <visual>" + origin + "<geometry>" + cylinder + "</geometry></visual>\n";
    urdf += "    <collision>" + origin + "<geometry>" + cylinder + "</geometry></collision>\n";
    if (LegOfKnee(joint)) {
        urdf += "    <collision><origin xyz=\"0 0 " + Number(-length) +
                "\"/><geometry><sphere radius=\"" + Number(kFootRadius) +
                "\"/></geometry></collision>\n";
    }
    urdf += UrdfInertial(LinkInertial(joint));
    urdf += "  </link>\n";
}

// One link's body in the MuJoCo model with its joint, servo-free, and its children inside it.
void AppendMjcfBody(std::string& mjcf, const ModelJoint& joint, int depth);

// Calls AppendMjcfBody, which calls back here for its own children. The recursion ends at the
// shins, which no joint names as parent; a loop in the table's parent names would never end.
void AppendMjcfChildren(std::string& mjcf, std::string_view link, int depth) {
    for (const ModelJoint& joint : kJoints) {
        if (joint.parent == link) {
            AppendMjcfBody(mjcf, joint, depth);
        }
    }
}

std::string MjcfInertial(const Inertial& inertial) {
    return "<inertial pos=\"" + Triple(inertial.centre) + "\" mass=\"" + Number(inertial.mass) +
           "\" diaginertia=\"" + Triple(inertial.moments) + "\"/>";
}

// Positions are relative to the enclosing body, so joint.origin can be used as it stands. The
// joint gets no position of its own and turns about the body's origin.
void AppendMjcfBody(std::string& mjcf, const ModelJoint& joint, int depth) {
    const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    const double length = joint.childLength;
    mjcf += indent + "<body name=\"" + std::string(joint.child) + "\" pos=\"" +
            Triple(joint.origin) + "\">\n";
    mjcf += indent + "  <joint name=\"" + std::string(joint.name) + "\" axis=\"" +
            Triple(joint.axis) + "\" range=\"" + Number(joint.lower) + " " + Number(joint.upper) +
            "\"/>\n";
    // With an explicit inertial MuJoCo does not work the mass out from the geoms, so the capsule
    // and the foot sphere add none.
    mjcf += indent + "  " + MjcfInertial(LinkInertial(joint)) + "\n";
    mjcf += indent + "  <geom class=\"link\" fromto=\"0 0 0 0 0 " + Number(-length) + "\"/>\n";
    if (const std::optional<std::size_t> leg = LegOfKnee(joint)) {
        mjcf += indent + "  <geom name=\"" + std::string(kFeet[*leg]) +
                "\" class=\"foot\" pos=\"0 0 " + Number(-length) + "\"/>\n";
    }
    AppendMjcfChildren(mjcf, joint.child, depth + 1);
    mjcf += indent + "</body>\n";
}

}  // namespace

// A solid box: each moment is m/12 times the sum of the squares of the two other sides. About x
// this is 1.6 * (0.12² + 0.06²) / 12 = 0.0024 kg·m².
Inertial BodyInertial() {
    const double m = kBodyMass;
    const Vector3& s = kBodySize;
    return {m,
            {0, 0, 0},
            {m * (s.y * s.y + s.z * s.z) / 12, m * (s.x * s.x + s.z * s.z) / 12,
             m * (s.x * s.x + s.y * s.y) / 12}};
}

Inertial LinkInertial(const ModelJoint& joint) {
    const double m = joint.childMass;
    const double r = kLinkRadius;
    const double l = joint.childLength;
    // A solid cylinder about an axis across its middle, the same for x and y. A thigh of 0.12 kg
    // and 0.065 m gives 0.12 * (3 * 0.012² + 0.065²) / 12, about 0.0000466 kg·m².
    const double across = m * (3 * r * r + l * l) / 12;
    return {m, {0, 0, -l / 2}, {across, across, m * r * r / 2}};
}

std::string Urdf() {
    std::string urdf = "<?xml version=\"1.0\"?>\n<robot name=\"quadsim_robot\">\n";
    urdf += "  <link name=\"" + std::string(kBaseLink) + "\">\n";
    const std::string box = "<box size=\"" + Triple(kBodySize) + "\"/>";
    urdf += "    <visual><geometry>" + box + "</geometry></visual>\n";
    urdf += "    <collision><geometry>" + box + "</geometry></collision>\n";
    urdf += UrdfInertial(BodyInertial());
    urdf += "  </link>\n";
    for (const ModelJoint& joint : kJoints) {
        AppendLink(urdf, joint);
        urdf += "  <joint name=\"" + std::string(joint.name) + "\" type=\"revolute\">\n";
        urdf += "    <!-- locator " + std::string(joint.locator) + " -->\n";
        urdf += "    <parent link=\"" + std::string(joint.parent) + "\"/>\n";
        urdf += "    <child link=\"" + std::string(joint.child) + "\"/>\n";
        urdf += "    <origin xyz=\"" + Triple(joint.origin) + "\" rpy=\"0 0 0\"/>\n";
        urdf += "    <axis xyz=\"" + Triple(joint.axis) + "\"/>\n";
        urdf += "    <limit lower=\"" + Number(joint.lower) + "\" upper=\"" + Number(joint.upper) +
                "\" effort=\"" + Number(kServoTorqueLimit) + "\" velocity=\"10\"/>\n";
        urdf += "    <dynamics damping=\"" + Number(kJointDamping) + "\"/>\n";
        urdf += "  </joint>\n";
    }
    urdf += "</robot>\n";
    return urdf;
}

std::string Mjcf(double stepSeconds) {
    // MuJoCo takes a box's size as half extents, so 0.20 x 0.12 x 0.06 becomes 0.10 0.06 0.03; the
    // full size would double the body in each direction.
    const Vector3 half = {kBodySize.x / 2, kBodySize.y / 2, kBodySize.z / 2};
    // Ground contype 2 meets robot conaffinity 2 and the other way round; robot parts never meet
    // each other. The leg links are drawn only: the feet and the body touch the ground.
    std::string mjcf = "<mujoco model=\"quadsim_robot\">\n";
    // Without this MuJoCo reads joint ranges as degrees, and a limit of pi would stop a joint
    // after about 3 degrees.
    mjcf += "  <compiler angle=\"radian\"/>\n";
    mjcf += "  <option timestep=\"" + Number(stepSeconds) + "\" gravity=\"0 0 -9.81\"/>\n";
    mjcf += "  <default>\n";
    mjcf += "    <joint type=\"hinge\" limited=\"true\" damping=\"" + Number(kJointDamping) +
            "\" armature=\"" + Number(kJointArmature) + "\"/>\n";
    mjcf += "    <geom contype=\"1\" conaffinity=\"2\" friction=\"" + Number(kGroundFriction) +
            " 0.005 0.0001\"/>\n";
    // The force of such an actuator is gain * control + b0 + b1 * angle + b2 * velocity, which can
    // express a PD servo. With all of them zero it gives no force until gains are set; the force
    // range caps it either way.
    mjcf +=
        "    <general gaintype=\"fixed\" biastype=\"affine\" gainprm=\"0\" biasprm=\"0 0 0\" "
        "forcelimited=\"true\" forcerange=\"" +
        Number(-kServoTorqueLimit) + " " + Number(kServoTorqueLimit) + "\"/>\n";
    mjcf += "    <default class=\"link\"><geom type=\"capsule\" size=\"" + Number(kLinkRadius) +
            "\" contype=\"0\" conaffinity=\"0\"/></default>\n";
    mjcf += "    <default class=\"foot\"><geom type=\"sphere\" size=\"" + Number(kFootRadius) +
            "\"/></default>\n";
    mjcf += "  </default>\n";
    mjcf += "  <worldbody>\n";
    // Zero for the first two sizes makes the plane infinite; the third is only the spacing of its
    // drawn grid.
    mjcf +=
        "    <geom name=\"ground\" type=\"plane\" size=\"0 0 1\" contype=\"2\" "
        "conaffinity=\"1\"/>\n";
    mjcf += "    <body name=\"" + std::string(kBaseLink) + "\">\n";
    mjcf += "      <freejoint name=\"base\"/>\n";
    mjcf += "      " + MjcfInertial(BodyInertial()) + "\n";
    mjcf += "      <geom name=\"body\" type=\"box\" size=\"" + Triple(half) + "\"/>\n";
    // Children are found in table order and each leg's joints follow one another there, so the
    // nested hinges come out in table order too, after the free joint.
    AppendMjcfChildren(mjcf, kBaseLink, 3);
    mjcf += "    </body>\n";
    mjcf += "  </worldbody>\n";
    mjcf += "  <actuator>\n";
    // One actuator per joint in table order, so actuator i drives kJoints[i].
    for (const ModelJoint& joint : kJoints) {
        mjcf += "    <general name=\"" + std::string(joint.name) + "\" joint=\"" +
                std::string(joint.name) + "\"/>\n";
    }
    mjcf += "  </actuator>\n";
    mjcf += "</mujoco>\n";
    return mjcf;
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
        // A braced list of pairs that each start with a string becomes a JSON object, not an
        // array. Masses are left out: the result describes shape and limits only.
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
            {"foot_radius", kFootRadius},
            {"link_radius", kLinkRadius},
            {"joints", joints}};
}

// The quaternion for a turn about a unit axis is (axis * sin(angle / 2), cos(angle / 2)), of unit
// length only because the table's axes are. A knee at pi/2 about y gives about (0, 0.707, 0,
// 0.707). The translation does not depend on the angle. `joint` must be below kJointCount; limits
// are not applied here.
LinkTransform LinkTransformOf(std::size_t joint, double radians) {
    const ModelJoint& j = kJoints[joint];
    const double half = radians / 2;
    const double s = std::sin(half);
    return {
        j.parent, j.child, j.origin, {j.axis.x * s, j.axis.y * s, j.axis.z * s, std::cos(half)}};
}

std::array<LinkTransform, kJointCount> LinkTransforms(
    std::span<const double, kJointCount> radians) {
    std::array<LinkTransform, kJointCount> transforms{};
    for (std::size_t j = 0; j < kJointCount; ++j) {
        transforms[j] = LinkTransformOf(j, radians[j]);
    }
    return transforms;
}

std::array<LinkTransform, kLegs> FootTransforms() {
    std::array<LinkTransform, kLegs> feet{};
    for (std::size_t leg = 0; leg < kLegs; ++leg) {
        // The third joint of each leg is its knee: leg 2 gives index 8, hind_left_knee. The foot
        // keeps the shin's orientation, so no joint angle enters and the result is the same on
        // each call.
        const ModelJoint& knee = kJoints[3 * leg + 2];
        feet[leg] = {knee.child, kFootNames[leg], {0, 0, -knee.childLength}, {0, 0, 0, 1}};
    }
    return feet;
}

}  // namespace host::robot_model
