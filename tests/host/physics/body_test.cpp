// The simulated body driven directly through its seam, as the effector drives it: what the
// servos make of the gains the object sets, a limp joint, bad set points and a diverging run.
#include "physics/body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "physics/servo_gains.h"

namespace {

using host::JointBank;
using host::JointTargets;
using host::physics::Body;
using host::physics::BodyOptions;

constexpr double kPi = 3.141592653589793;
constexpr int32_t kMicro = 1000000;
// What the object configures: p1 is 10 for each leg's second joint, 16 for the others.
constexpr std::array<uint16_t, 6> kObjectServo = {16, 4, 1, 14, 2, 15};
constexpr std::array<uint16_t, 6> kObjectSecondJointServo = {10, 4, 1, 14, 2, 15};

int32_t Micro(double degrees) {
    return static_cast<int32_t>(std::lround(degrees * kPi / 180 * kMicro));
}
double Degrees(int32_t micro) {
    return micro / 1e6 * 180 / kPi;
}

struct Rig {
    std::ostringstream log;
    std::unique_ptr<Body> body;
    JointBank joints;
    uint64_t frame = 0;

    explicit Rig(const std::array<double, 12>& degrees = {}, double gravity = 9.81,
                 std::size_t rowCapacity = BodyOptions{}.rowCapacity) {
        BodyOptions options;
        options.gravity = gravity;
        options.rowCapacity = rowCapacity;
        for (std::size_t j = 0; j < 12; ++j) {
            options.initialAngles[j] = Micro(degrees[j]);
            joints[j].angle = options.initialAngles[j];
        }
        options.log = &log;
        std::string problem;
        body = Body::Open(options, &problem);
        EXPECT_TRUE(body) << problem;
    }
    // Servos on with the object's parameters, except those in `limp`.
    void StartServos(std::initializer_list<std::size_t> limp = {},
                     std::array<uint16_t, 6> parameters = kObjectServo) {
        for (std::size_t j = 0; j < 12; ++j) {
            joints[j].servoOn = std::find(limp.begin(), limp.end(), j) == limp.end();
            joints[j].servoParameters =
                j % 3 == 1 && parameters == kObjectServo ? kObjectSecondJointServo : parameters;
        }
    }
    bool Play(const JointTargets& targets = {}) {
        const uint64_t now = 8 * frame;
        return body->PlayFrame(frame++, now, targets, joints);
    }
};

TEST(ServoGainsTest, TheObjectsParametersGiveThePlatformsGains) {
    const auto first = host::physics::GainsOf(true, kObjectServo);
    EXPECT_DOUBLE_EQ(first.kp, 32.0);
    EXPECT_DOUBLE_EQ(first.kd, 0.25);
    EXPECT_DOUBLE_EQ(host::physics::GainsOf(true, kObjectSecondJointServo).kp, 20.0);
    const auto off = host::physics::GainsOf(false, kObjectServo);
    EXPECT_EQ(off.kp, 0.0);
    EXPECT_EQ(off.kd, 0.0);
    EXPECT_EQ(host::physics::GainsOf(true, {}).kp, 0.0);  // never configured: limp
}

TEST(BodyTest, PosedBodyRestsOnItsFeetAtTheInitialAngles) {
    Rig rig;
    const auto posed = rig.body->State();
    // Legs straight down: hip, thigh and shin below the base, and the foot's radius.
    EXPECT_NEAR(posed.position[2], 0.010 + 0.065 + 0.070 + host::robot_model::kFootRadius, 1e-9);
    for (std::size_t j = 0; j < 12; ++j) {
        EXPECT_EQ(posed.angles[j], 0) << j;
    }
    rig.StartServos();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(rig.Play());
    }
    const auto standing = rig.body->State();
    EXPECT_NEAR(standing.position[2], posed.position[2], 0.005);
    double weight = 0;
    for (const double force : standing.footForces) {
        EXPECT_GT(force, 1.0);
        weight += force;
    }
    EXPECT_NEAR(weight, 2.56 * 9.81, 1.0);  // the whole body stands on its four feet
    EXPECT_EQ(rig.body->Rows().size(), 50U);
    EXPECT_EQ(rig.body->Rows().back().timeMs, 50U * 8);
}

// The front left leg held out sideways (its hip roll at 90°): with its servo the roll holds, limp
// it falls under gravity, and the joint's reading follows the body.
TEST(BodyTest, RecordedRowsGoToASinkWhenGivenOneAndAreNotKept) {
    Rig kept({}, 9.81, 5);
    Rig sunk({}, 9.81, 5);
    std::vector<host::physics::BodyRow> rows;
    sunk.body->RecordInto([&rows](const host::physics::BodyRow& row) { rows.push_back(row); });
    kept.StartServos();
    sunk.StartServos();
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(kept.Play());
        ASSERT_TRUE(sunk.Play());
    }
    EXPECT_TRUE(sunk.body->Rows().empty());
    ASSERT_EQ(kept.body->Rows().size(), 5U) << "the capacity bounds both";
    ASSERT_EQ(rows.size(), 5U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].frame, i);
        EXPECT_EQ(rows[i].timeMs, kept.body->Rows()[i].timeMs);
        EXPECT_EQ(rows[i].angles, kept.body->Rows()[i].angles) << i;
    }
}

TEST(BodyTest, LimpJointSagsUnderGravityAndItsReadingFollows) {
    std::array<double, 12> pose{};
    pose[1] = 90;
    for (const bool limp : {false, true}) {
        Rig rig(pose);
        rig.StartServos(limp ? std::initializer_list<std::size_t>{1}
                             : std::initializer_list<std::size_t>{});
        JointTargets hold;
        for (std::size_t j = 0; j < 12; ++j) {
            hold[j] = pose[j] * kPi / 180;
        }
        for (int i = 0; i < 60; ++i) {
            ASSERT_TRUE(rig.Play(hold));
        }
        const double roll = Degrees(rig.joints[1].angle);
        if (limp) {
            EXPECT_LT(roll, 60.0);
            EXPECT_EQ(rig.body->Rows().back().torques[1], 0.0);
        } else {
            EXPECT_NEAR(roll, 90.0, 3.0);
        }
        EXPECT_EQ(rig.joints[1].angle, rig.body->Rows().back().angles[1]);
    }
}

// The hip pitch swung 60° in one second with the object's gains and with a quarter of its
// proportional gain: the weaker servo lags further behind.
TEST(BodyTest, LowerGainsTrackWorse) {
    auto rmsError = [](std::array<uint16_t, 6> parameters) {
        Rig rig;
        rig.StartServos({}, parameters);
        double squares = 0;
        const int frames = 125;
        for (int i = 0; i < frames; ++i) {
            JointTargets targets;
            targets[0] = 60.0 * kPi / 180 * i / frames;
            EXPECT_TRUE(rig.Play(targets));
            const double error = *targets[0] * 180 / kPi - Degrees(rig.joints[0].angle);
            squares += error * error;
        }
        return std::sqrt(squares / frames);
    };
    const double object = rmsError(kObjectServo);
    const double weak = rmsError({4, 4, 1, 14, 2, 15});
    EXPECT_LT(object, 2.0);
    EXPECT_GT(weak, 2 * object);
}

TEST(BodyTest, BadSetPointsAreClampedOrIgnoredWithOneLineEachJoint) {
    Rig rig;
    rig.StartServos();
    JointTargets bad;
    bad[0] = std::nan("");
    bad[3] = 10.0;  // beyond the limit of pi
    bad[4] = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(rig.Play(bad));
    }
    const std::string log = rig.log.str();
    EXPECT_NE(log.find("physics: joint j0 (front_left_hip_pitch): set point is not a number"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("physics: joint j3 (front_right_hip_pitch): set point 10.000000 rad lies "
                       "outside its limits"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("joint j4"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
    for (const auto& row : rig.body->Rows()) {
        for (std::size_t j = 0; j < 12; ++j) {
            EXPECT_TRUE(std::isfinite(row.velocities[j]) && std::isfinite(row.torques[j]));
        }
    }
    EXPECT_NEAR(Degrees(rig.joints[0].angle), 0.0, 2.0);  // held where it was
    EXPECT_GT(Degrees(rig.joints[3].angle), 20.0);        // on its way to the limit
    EXPECT_TRUE(rig.body->Divergence().empty());
}

// The torque limit keeps even absurd gains (65535 at shift 0: 2e9 N·m/rad) sound; a world
// that pulls 1e12 m/s² is not: the simulation stops for good and says when, and the rows before
// it stay.
TEST(BodyTest, DivergenceStopsTheBody) {
    Rig absurd;
    absurd.StartServos({}, {65535, 0, 65535, 0, 0, 0});
    JointTargets swing;
    swing[2] = 1.0;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(absurd.Play(swing));
    }
    Rig rig({}, 1e12);
    rig.StartServos();
    int played = 0;
    while (played < 100 && rig.Play(swing)) {
        ++played;
    }
    ASSERT_LT(played, 100);
    EXPECT_EQ(rig.body->Rows().size(), static_cast<std::size_t>(played));
    EXPECT_NE(rig.body->Divergence().find("diverged"), std::string::npos);
    EXPECT_NE(rig.log.str().find("physics: the simulation diverged"), std::string::npos);
    EXPECT_FALSE(rig.Play(swing));
    for (std::size_t j = 0; j < 12; ++j) {
        EXPECT_LE(std::abs(rig.joints[j].angle), 4 * kMicro);  // readings stay numbers
    }
}

}  // namespace
