// A trajectory checked whole and turned into frames: every reason to refuse one, and the frames,
// one per period, linear between the points, held at the last, filled to whole vectors.
#include "bridge/trajectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using host::bridge::CheckTrajectory;
using host::bridge::FrameAngles;
using host::bridge::JointTrajectory;
using host::bridge::TrajectoryFrames;
using host::bridge::TrajectoryPlan;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The limit the knee is tested against. The cases go 1e-6 rad past it, one unit of the
// micro-radians a plan is kept in.
constexpr double kPi = 3.141592653589793;

// A trajectory for one knee from pairs of milliseconds and radians. Times must not be negative, as
// the remainder would wrap in the cast to uint32_t; the negative case below therefore sets sec
// directly.
JointTrajectory Knee(std::vector<std::pair<int64_t, double>> msAndRadians) {
    JointTrajectory t{{"front_left_knee"}, {}};
    for (const auto& [ms, radians] : msAndRadians) {
        t.points.push_back({{radians}, ms / 1000, static_cast<uint32_t>(ms % 1000) * 1000000});
    }
    return t;
}

TEST(TrajectoryTest, EachFaultRefusesTheWholeTrajectoryAndSaysWhy) {
    JointTrajectory twoJointsOnePosition{{"front_left_knee", "hind_right_knee"}, {{{0.1}, 1, 0}}};
    // Two positions for the two equal names, so the counts agree and the repeated name is the only
    // fault.
    JointTrajectory named{{"front_left_knee", "front_left_knee"}, {{{0.1, 0.1}, 1, 0}}};
    JointTrajectory badNanosec = Knee({{100, 0.1}});
    // One past the largest valid value, 999999999, since a full second belongs in sec.
    badNanosec.points[0].nanosec = 1000000000;
    JointTrajectory negative = Knee({{100, 0.1}});
    negative.points[0].sec = -1;
    // The points lie one microsecond apart, the last at 10001000 ns, so order, nanosecond range
    // and total time all hold and only their number, one over 10000, is wrong.
    JointTrajectory many = Knee({});
    for (int64_t ms = 1; ms <= 10001; ++ms) {
        many.points.push_back({{0.0}, 0, static_cast<uint32_t>(ms) * 1000});
    }
    // Each why is a part of the expected reason, so a case passes only if it is refused for its
    // own fault and not for another.
    const struct {
        const char* name;
        JointTrajectory trajectory;
        const char* why;
    } cases[] = {
        {"no names", {{}, {{{}, 1, 0}}}, "no joint names"},
        {"unknown name",
         {{"front_left_elbow"}, {{{0.1}, 1, 0}}},
         "unknown joint 'front_left_elbow'"},
        {"a name twice", named, "joint 'front_left_knee' named twice"},
        {"no points", Knee({}), "no points"},
        {"too many points", many, "10001 points, more than 10000"},
        {"positions short", twoJointsOnePosition, "point 0 has 1 positions for 2 joints"},
        {"not a number", Knee({{100, 0.1}, {200, kNan}}),
         "point 1: front_left_knee is not a finite"},
        {"infinite", Knee({{100, -kInf}}), "point 0: front_left_knee is not a finite"},
        {"above the limit", Knee({{100, kPi + 1e-6}}), "lies outside its limits"},
        {"below the limit", Knee({{100, -kPi - 1e-6}}), "lies outside its limits"},
        {"same time twice", Knee({{100, 0.1}, {100, 0.2}}), "point 1 is out of time order"},
        {"back in time", Knee({{200, 0.1}, {100, 0.2}}), "point 1 is out of time order"},
        {"negative time", negative, "point 0: time_from_start -1 s"},
        {"nanoseconds past a second", badNanosec, "point 0: time_from_start 0 s 1000000000 ns"},
        {"past the longest", Knee({{60001, 0.1}}), "time_from_start past 60 s"},
    };
    for (const auto& c : cases) {
        // The result holds either the reason as a string or the plan. The assertion must come
        // before std::get, which throws when the other alternative is held.
        const auto checked = CheckTrajectory(c.trajectory);
        ASSERT_TRUE(std::holds_alternative<std::string>(checked)) << c.name;
        EXPECT_NE(std::get<std::string>(checked).find(c.why), std::string::npos)
            << c.name << ": " << std::get<std::string>(checked);
    }
}

TEST(TrajectoryTest, TakesTheLimitsThemselvesAFirstPointAtTimeZeroAndTheLongestTime) {
    // The accepted side of the boundaries refused above: both limits exactly, 60000 ms against
    // 60001, and points 1 ms apart, closer than a frame period.
    for (const JointTrajectory& t :
         {Knee({{0, kPi}, {100, -kPi}}), Knee({{60000, 0.0}}), Knee({{1, 0.0}, {2, 0.0}})}) {
        const auto checked = CheckTrajectory(t);
        ASSERT_TRUE(std::holds_alternative<TrajectoryPlan>(checked))
            << std::get<std::string>(checked);
    }
    const auto plan = std::get<TrajectoryPlan>(CheckTrajectory(Knee({{0, kPi}, {100, -0.5}})));
    EXPECT_EQ(plan.joints, std::vector<std::size_t>{2});
    // Radians are rounded to the nearest micro-radian: 3141592.65 becomes 3141593.
    EXPECT_EQ(plan.points[0].microRadians[0], 3141593);
    EXPECT_EQ(plan.points[1].microRadians[0], -500000);
    EXPECT_EQ(plan.points[1].ns, 100000000);
}

// Returns joint 2's angle in each frame and checks on the way that every other joint keeps its
// starting 777. The trajectory has to be a valid one, or std::get throws.
std::vector<int32_t> KneeFrames(const JointTrajectory& t, int32_t start, uint64_t periodMs = 8) {
    FrameAngles from{};
    from.fill(777);  // joints the trajectory does not name
    from[2] = start;
    std::vector<int32_t> knee;
    for (const FrameAngles& frame :
         TrajectoryFrames(std::get<TrajectoryPlan>(CheckTrajectory(t)), from, periodMs, 16)) {
        knee.push_back(frame[2]);
        for (std::size_t j = 0; j < frame.size(); ++j) {
            EXPECT_TRUE(j == 2 || frame[j] == 777) << "joint " << j << " is not the trajectory's";
        }
    }
    return knee;
}

TEST(TrajectoryTest, FrameIHoldsTheAngleOfTimeIPlusOnePeriodsLinearBetweenPointsThenTheLast) {
    // 100 ms from 0 to 0.1 rad: frames at 8, 16, ... 104 ms; 13 frames reach it, 16 are sent.
    std::vector<int32_t> expected;
    for (int i = 0; i < 16; ++i) {
        // 100000 micro-radians in 100 ms is 1000 per ms: frame 0 has 8000, frame 11 has 96000, and
        // from frame 12, at 104 ms, the last point is held.
        expected.push_back(std::min(1000 * (i + 1) * 8, 100000));
    }
    EXPECT_EQ(KneeFrames(Knee({{100, 0.1}}), 0), expected);

    // From where the joint stands; a point on a frame's time is reached exactly on it.
    const std::vector<int32_t> down = KneeFrames(Knee({{64, -0.2}, {128, 0.2}}), 200000);
    ASSERT_EQ(down.size(), 16u);
    // Frame 0 is 8 of 64 ms along the way from 200000 to -200000, so 150000. Frame 7 falls on the
    // first point, and frame 11, at 96 ms, is midway to the second.
    EXPECT_EQ(down[0], 200000 - 400000 / 8);
    EXPECT_EQ(down[7], -200000);
    EXPECT_EQ(down[11], 0);
    EXPECT_EQ(down[15], 200000);

    // A first point at time 0 is where the trajectory starts at once.
    const std::vector<int32_t> jump = KneeFrames(Knee({{0, 0.5}, {80, 0.0}}), 0);
    // The starting angle of 0 plays no part: 8 of 80 ms down from 500000 leaves 450000.
    EXPECT_EQ(jump[0], 450000);
    EXPECT_EQ(jump[9], 0);

    // Rounded to the nearest micro-radian, one frame for a trajectory shorter than a period,
    // and whole vectors past 16 frames.
    EXPECT_EQ(KneeFrames(Knee({{30, 0.000003}}), 0, 100), std::vector<int32_t>(16, 3));
    // The point at 3 ms has passed by the first frame at 8 ms, so that frame already holds the
    // final angle.
    EXPECT_EQ(KneeFrames(Knee({{3, 0.1}}), 0, 8)[0], 100000);
    // 136 / 8 is 17 frames, one more than a vector, so a second one is filled up. The 2000 frames
    // below are exactly 125 vectors and need no filling.
    EXPECT_EQ(KneeFrames(Knee({{136, 0.1}}), 0).size(), 32u);
    EXPECT_EQ(KneeFrames(Knee({{1, 0.0}, {2000, 0.0}}), 0, 1).size(), 2000u);
}

}  // namespace
