// The robot's shape for 3D views: the body and four legs of three revolute joints each. One table
// holds every joint, in joint-table order, with the name that /joint_states, the URDF and the
// transforms use, the locator the object opens it by, where it sits on its parent link, its axis,
// its limits and the length of the link it moves. The URDF, the transforms and the viewer's JSON
// are all made from this table.
//
// Legs: leg 0 (r4) front left, leg 1 (r2) front right, leg 2 (r5) hind left, leg 3 (r3) hind right.
// Each leg: the hip pitch joint (about y, the leg swings forward and back), the hip roll joint
// (about x, the leg swings out sideways) and the knee (about y). Frames follow the usual robot
// convention: x forward, y left, z up, metres and radians. At angle 0 every leg hangs straight
// down. The lengths and masses are a plausible small quadruped's (2.56 kg in all): the ideal servo
// uses none of them; the simulated body (--physics) is made of them, each link a solid cylinder
// of its length and mass, the body a solid box, and a sphere at the end of each shin its foot.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host::robot_model {

struct Vector3 {
    double x, y, z;
};

struct Quaternion {
    double x, y, z, w;
};

struct ModelJoint {
    std::string_view name;     // valid as a URDF and a TF name
    std::string_view locator;  // the joint table's locator of the same joint
    std::string_view parent;   // link
    std::string_view child;    // link
    Vector3 origin;            // the child link's frame in the parent's, at angle 0
    Vector3 axis;              // unit axis of rotation
    double lower, upper;       // limits: the angles the command line accepts
    double childLength;        // the child link, drawn from its frame's origin along -z
    double childMass;          // kg; the shin's includes its foot
};

inline constexpr std::string_view kBaseLink = "base_link";
inline constexpr Vector3 kBodySize = {0.20, 0.12, 0.06};  // a box centred on base_link
inline constexpr double kLinkRadius = 0.012;              // legs are drawn as cylinders
inline constexpr double kPi = 3.141592653589793;

// What the body needs beyond the shapes: a 1.6 kg body and 0.24 kg legs.
inline constexpr double kBodyMass = 1.60;       // kg
inline constexpr double kFootRadius = 0.015;    // m, the collision sphere at each shin's end
inline constexpr double kGroundFriction = 1.0;  // sliding friction of foot and body on the ground
inline constexpr double kJointDamping = 0.02;   // N·m·s/rad, the joint's own friction
inline constexpr double kJointArmature =
    0.0005;  // kg·m², the geared servo rotor as the joint feels it
inline constexpr double kServoTorqueLimit = 3.0;  // N·m, the most a servo gives either way

inline constexpr std::size_t kJointCount = 12;
inline constexpr std::size_t kJointsPerLeg = 3;  // the table's joints 3k..3k+2 are leg k's
inline constexpr std::size_t kLegCount = kJointCount / kJointsPerLeg;
// Each leg's foot, at the end of its shin (the body's contact geoms in the MuJoCo model).
inline constexpr std::array<std::string_view, kLegCount> kFeet = {
    "front_left_foot", "front_right_foot", "hind_left_foot", "hind_right_foot"};
// clang-format off
inline constexpr std::array<ModelJoint, kJointCount> kJoints = {{
    // name                    locator                        parent              child               origin                    axis        lower upper length mass
    {"front_left_hip_pitch",  "PRM:/r4/c1-Joint2:41",       "base_link",        "front_left_hip",   {0.075, 0.045, 0.0},    {0, 1, 0}, -kPi, kPi, 0.010, 0.06},
    {"front_left_hip_roll",   "PRM:/r4/c1/c2-Joint2:42",    "front_left_hip",   "front_left_thigh", {0.0, 0.012, -0.010},   {1, 0, 0}, -kPi, kPi, 0.065, 0.12},
    {"front_left_knee",       "PRM:/r4/c1/c2/c3-Joint2:43", "front_left_thigh", "front_left_shin",  {0.0, 0.0, -0.065},     {0, 1, 0}, -kPi, kPi, 0.070, 0.06},
    {"front_right_hip_pitch", "PRM:/r2/c1-Joint2:21",       "base_link",        "front_right_hip",  {0.075, -0.045, 0.0},   {0, 1, 0}, -kPi, kPi, 0.010, 0.06},
    {"front_right_hip_roll",  "PRM:/r2/c1/c2-Joint2:22",    "front_right_hip",  "front_right_thigh",{0.0, -0.012, -0.010},  {1, 0, 0}, -kPi, kPi, 0.065, 0.12},
    {"front_right_knee",      "PRM:/r2/c1/c2/c3-Joint2:23", "front_right_thigh","front_right_shin", {0.0, 0.0, -0.065},     {0, 1, 0}, -kPi, kPi, 0.070, 0.06},
    {"hind_left_hip_pitch",   "PRM:/r5/c1-Joint2:51",       "base_link",        "hind_left_hip",    {-0.075, 0.045, 0.0},   {0, 1, 0}, -kPi, kPi, 0.010, 0.06},
    {"hind_left_hip_roll",    "PRM:/r5/c1/c2-Joint2:52",    "hind_left_hip",    "hind_left_thigh",  {0.0, 0.012, -0.010},   {1, 0, 0}, -kPi, kPi, 0.065, 0.12},
    {"hind_left_knee",        "PRM:/r5/c1/c2/c3-Joint2:53", "hind_left_thigh",  "hind_left_shin",   {0.0, 0.0, -0.065},     {0, 1, 0}, -kPi, kPi, 0.070, 0.06},
    {"hind_right_hip_pitch",  "PRM:/r3/c1-Joint2:31",       "base_link",        "hind_right_hip",   {-0.075, -0.045, 0.0},  {0, 1, 0}, -kPi, kPi, 0.010, 0.06},
    {"hind_right_hip_roll",   "PRM:/r3/c1/c2-Joint2:32",    "hind_right_hip",   "hind_right_thigh", {0.0, -0.012, -0.010},  {1, 0, 0}, -kPi, kPi, 0.065, 0.12},
    {"hind_right_knee",       "PRM:/r3/c1/c2/c3-Joint2:33", "hind_right_thigh", "hind_right_shin",  {0.0, 0.0, -0.065},     {0, 1, 0}, -kPi, kPi, 0.070, 0.06},
}};
// clang-format on

// A rigid part's mass, centre of mass in its own frame and principal moments of inertia (kg·m²,
// about x, y and z through the centre of mass).
struct Inertial {
    double mass;
    Vector3 centre;
    Vector3 moments;
};
Inertial BodyInertial();
Inertial LinkInertial(const ModelJoint& joint);

// The robot's URDF, named "quadsim_robot".
std::string Urdf();

// The same robot as a MuJoCo model: the body free above a flat ground, gravity, a PD servo for
// each joint (its gains zero: the host sets them from the servo's parameters) with the torque
// limit, and the fixed physics step `stepSeconds`.
std::string Mjcf(double stepSeconds = 0.001);

// The table for the browser viewer: {"base_link", "body_size", "foot_radius", "link_radius",
// "joints": [...]}.
nlohmann::json ModelJson();

// The joints' names in table order, as a JSON array.
nlohmann::json JointNamesJson();

// One joint's child link in its parent's frame, at the joint's angle.
struct LinkTransform {
    std::string_view parent;
    std::string_view child;
    Vector3 translation;
    Quaternion rotation;
};

// The frame a simulated body's base moves in (the ground, where the body started).
inline constexpr std::string_view kOdom = "odom";

// base_link in odom, for a body at `position` (m) turned by the unit quaternion `rotation`.
inline LinkTransform BaseTransform(const Vector3& position, const Quaternion& rotation) {
    return {kOdom, kBaseLink, position, rotation};
}

// Joint `joint`'s transform (table order) at `radians`.
LinkTransform LinkTransformOf(std::size_t joint, double radians);

// Every joint's transform for the twelve angles (radians, joint-table order).
std::array<LinkTransform, kJointCount> LinkTransforms(std::span<const double, kJointCount> radians);

// The fixed frames: each leg's foot, at the far end of its shin (the knee's child link).
inline constexpr std::size_t kLegs = kJointCount / 3;
inline constexpr std::array<std::string_view, kLegs> kFootNames = {
    "front_left_foot", "front_right_foot", "hind_left_foot", "hind_right_foot"};
std::array<LinkTransform, kLegs> FootTransforms();

}  // namespace host::robot_model
