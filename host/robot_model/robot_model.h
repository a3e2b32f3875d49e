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
// down. The lengths are a plausible small quadruped's, for viewing; nothing in the simulation uses
// them.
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
};

inline constexpr std::string_view kBaseLink = "base_link";
inline constexpr Vector3 kBodySize = {0.20, 0.12, 0.06};  // a box centred on base_link
inline constexpr double kLinkRadius = 0.012;              // legs are drawn as cylinders
inline constexpr double kPi = 3.141592653589793;

inline constexpr std::size_t kJointCount = 12;
// clang-format off
inline constexpr std::array<ModelJoint, kJointCount> kJoints = {{
    // name                    locator                        parent              child               origin                    axis        lower upper length
    {"front_left_hip_pitch",  "PRM:/r4/c1-Joint2:41",       "base_link",        "front_left_hip",   {0.075, 0.045, 0.0},    {0, 1, 0}, -kPi, kPi, 0.010},
    {"front_left_hip_roll",   "PRM:/r4/c1/c2-Joint2:42",    "front_left_hip",   "front_left_thigh", {0.0, 0.012, -0.010},   {1, 0, 0}, -kPi, kPi, 0.065},
    {"front_left_knee",       "PRM:/r4/c1/c2/c3-Joint2:43", "front_left_thigh", "front_left_shin",  {0.0, 0.0, -0.065},     {0, 1, 0}, -kPi, kPi, 0.070},
    {"front_right_hip_pitch", "PRM:/r2/c1-Joint2:21",       "base_link",        "front_right_hip",  {0.075, -0.045, 0.0},   {0, 1, 0}, -kPi, kPi, 0.010},
    {"front_right_hip_roll",  "PRM:/r2/c1/c2-Joint2:22",    "front_right_hip",  "front_right_thigh",{0.0, -0.012, -0.010},  {1, 0, 0}, -kPi, kPi, 0.065},
    {"front_right_knee",      "PRM:/r2/c1/c2/c3-Joint2:23", "front_right_thigh","front_right_shin", {0.0, 0.0, -0.065},     {0, 1, 0}, -kPi, kPi, 0.070},
    {"hind_left_hip_pitch",   "PRM:/r5/c1-Joint2:51",       "base_link",        "hind_left_hip",    {-0.075, 0.045, 0.0},   {0, 1, 0}, -kPi, kPi, 0.010},
    {"hind_left_hip_roll",    "PRM:/r5/c1/c2-Joint2:52",    "hind_left_hip",    "hind_left_thigh",  {0.0, 0.012, -0.010},   {1, 0, 0}, -kPi, kPi, 0.065},
    {"hind_left_knee",        "PRM:/r5/c1/c2/c3-Joint2:53", "hind_left_thigh",  "hind_left_shin",   {0.0, 0.0, -0.065},     {0, 1, 0}, -kPi, kPi, 0.070},
    {"hind_right_hip_pitch",  "PRM:/r3/c1-Joint2:31",       "base_link",        "hind_right_hip",   {-0.075, -0.045, 0.0},  {0, 1, 0}, -kPi, kPi, 0.010},
    {"hind_right_hip_roll",   "PRM:/r3/c1/c2-Joint2:32",    "hind_right_hip",   "hind_right_thigh", {0.0, -0.012, -0.010},  {1, 0, 0}, -kPi, kPi, 0.065},
    {"hind_right_knee",       "PRM:/r3/c1/c2/c3-Joint2:33", "hind_right_thigh", "hind_right_shin",  {0.0, 0.0, -0.065},     {0, 1, 0}, -kPi, kPi, 0.070},
}};
// clang-format on

// The robot's URDF, named "quadsim_robot".
std::string Urdf();

// The table for the browser viewer: {"base_link", "body_size", "link_radius", "joints": [...]}.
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

// Every joint's transform for the twelve angles (radians, joint-table order).
std::array<LinkTransform, kJointCount> LinkTransforms(std::span<const double, kJointCount> radians);

}  // namespace host::robot_model
