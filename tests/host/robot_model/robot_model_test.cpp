// The robot model's table agrees with the joint table and gives transforms a 3D view can chain.
#include "robot_model/robot_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "robot/joint_bank.h"

namespace {

using namespace host::robot_model;

bool IsTfName(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

TEST(RobotModelTest, JointsFollowTheJointTableAndFormOneTree) {
    std::set<std::string_view> links = {kBaseLink};
    std::set<std::string_view> names;
    for (std::size_t j = 0; j < kJointCount; ++j) {
        const ModelJoint& joint = kJoints[j];
        EXPECT_EQ(joint.locator, host::JointBank::kLocators[j]) << j;
        EXPECT_TRUE(IsTfName(joint.name) && IsTfName(joint.child)) << joint.name;
        EXPECT_TRUE(names.insert(joint.name).second) << joint.name;
        // A parent comes before its children, so the links form one tree from base_link.
        EXPECT_TRUE(links.contains(joint.parent)) << joint.name;
        EXPECT_TRUE(links.insert(joint.child).second) << joint.child;
        EXPECT_DOUBLE_EQ(std::hypot(joint.axis.x, joint.axis.y, joint.axis.z), 1.0);
        EXPECT_LE(joint.lower, -kPi / 2);
        EXPECT_GE(joint.upper, kPi / 2);
    }
}

// Chains one leg's transforms to the end of its last link, as a 3D view does.
Vector3 FootOfLeg(std::size_t leg, const std::array<LinkTransform, kJointCount>& transforms) {
    auto rotate = [](const Quaternion& q, Vector3 v) {
        // v + 2w(u x v) + 2u x (u x v), with u the quaternion's vector part.
        const Vector3 u{q.x, q.y, q.z};
        auto cross = [](Vector3 a, Vector3 b) {
            return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        };
        const Vector3 t = cross(u, v);
        const Vector3 t2 = cross(u, t);
        return Vector3{v.x + 2 * (q.w * t.x + t2.x), v.y + 2 * (q.w * t.y + t2.y),
                       v.z + 2 * (q.w * t.z + t2.z)};
    };
    Vector3 point{0, 0, -kJoints[3 * leg + 2].childLength};
    for (int j = 2; j >= 0; --j) {
        const LinkTransform& t = transforms[3 * leg + static_cast<std::size_t>(j)];
        point = rotate(t.rotation, point);
        point = {point.x + t.translation.x, point.y + t.translation.y, point.z + t.translation.z};
    }
    return point;
}

TEST(RobotModelTest, TransformsTurnEachChildAboutItsAxis) {
    std::array<double, kJointCount> angles{};
    const auto straight = LinkTransforms(angles);
    const Vector3 hanging = FootOfLeg(0, straight);
    EXPECT_NEAR(hanging.x, 0.075, 1e-12);
    EXPECT_NEAR(hanging.z, -0.010 - 0.065 - 0.070, 1e-12);

    angles[0] = kPi / 2;  // front left hip pitch: the straight leg swings from down to backwards
    const auto swung = LinkTransforms(angles);
    EXPECT_NEAR(swung[0].rotation.y, std::sin(kPi / 4), 1e-12);
    EXPECT_NEAR(swung[0].rotation.w, std::cos(kPi / 4), 1e-12);
    const Vector3 back = FootOfLeg(0, swung);
    EXPECT_NEAR(back.x, 0.075 - (0.010 + 0.065 + 0.070), 1e-12);
    EXPECT_NEAR(back.z, 0.0, 1e-12);
    EXPECT_NEAR(back.y, hanging.y, 1e-12);
    const Vector3 other = FootOfLeg(1, swung);  // the other legs do not move
    EXPECT_NEAR(other.z, hanging.z, 1e-12);
}

}  // namespace

namespace {

std::size_t Count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The dynamic model: about 2.5 kg in all, every link's inertia that of its solid, and the same
// parts in the URDF and in the MuJoCo model.
TEST(RobotModelTest, MassesInertiasAndTheMujocoModelComeFromTheOneTable) {
    double mass = BodyInertial().mass;
    for (const ModelJoint& joint : kJoints) {
        const Inertial link = LinkInertial(joint);
        mass += link.mass;
        EXPECT_GT(link.mass, 0) << joint.name;
        EXPECT_DOUBLE_EQ(link.centre.z, -joint.childLength / 2) << joint.name;
        EXPECT_DOUBLE_EQ(link.moments.x, link.moments.y) << joint.name;
        const double r = kLinkRadius, l = joint.childLength;  // a solid cylinder's
        EXPECT_DOUBLE_EQ(link.moments.x, link.mass * (3 * r * r + l * l) / 12) << joint.name;
        EXPECT_DOUBLE_EQ(link.moments.z, link.mass * r * r / 2) << joint.name;
    }
    EXPECT_NEAR(mass, 2.56, 1e-12);
    const Inertial body = BodyInertial();
    EXPECT_DOUBLE_EQ(body.moments.x, kBodyMass * (0.12 * 0.12 + 0.06 * 0.06) / 12);

    const std::string urdf = Urdf();
    EXPECT_EQ(Count(urdf, "<inertial>"), kJointCount + 1);
    EXPECT_EQ(Count(urdf, "<sphere radius=\"0.015\"/>"), kLegCount);
    EXPECT_EQ(Count(urdf, "effort=\"3\""), kJointCount);

    const std::string mjcf = Mjcf(0.0005);
    EXPECT_NE(mjcf.find("timestep=\"5e-04\""), std::string::npos) << mjcf.substr(0, 200);
    EXPECT_NE(mjcf.find("<freejoint name=\"base\"/>"), std::string::npos);
    EXPECT_EQ(Count(mjcf, "<inertial "), kJointCount + 1);
    EXPECT_EQ(Count(mjcf, "<general name="), kJointCount);
    EXPECT_EQ(Count(mjcf, "forcerange=\"-3 3\""), 1u);  // the servos' default
    for (const std::string_view foot : kFeet) {
        EXPECT_EQ(Count(mjcf, "<geom name=\"" + std::string(foot) + "\" class=\"foot\""), 1u)
            << foot;
    }
}

}  // namespace
