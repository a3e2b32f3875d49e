// quadsim as a ROS 2 peer both ways, on loopback only: trajectories sent by a plain Cyclone C
// program (sharing no code with quadsim) drive a run with no loaded object, bad ones refused
// whole; and the readers ROS 2 tools make, with their own QoS, get what they ask for: every joint
// state in real time with a default keep-last 10 reader, only the newest when such a reader takes
// nothing during a run at full speed, /rosout with rcl's QoS, /clock at every frame, the fixed
// transforms late, and the node's entry on ros_discovery_info.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "dds_test_support.h"
#include "ros_types.h"

namespace {

using dds_test::Cells;
using dds_test::Lines;
using dds_test::Nanoseconds;
using dds_test::PollUntil;
using dds_test::Qos;
using dds_test::Take;

constexpr const char* kRefusal = "DdsBridge: trajectory refused, nothing of it played: ";

struct JointSample {
    uint64_t ns;
    std::vector<std::string> names;
    std::vector<double> positions;
};

std::vector<JointSample> TakeJointStates(dds_entity_t reader) {
    std::vector<JointSample> taken;
    Take<sensor_msgs_msg_dds__JointState_>(reader, [&](const auto& s) {
        JointSample& sample = taken.emplace_back();
        sample.ns = Nanoseconds(s.header.stamp.sec, s.header.stamp.nanosec);
        for (uint32_t i = 0; i < s.name._length; ++i) {
            sample.names.emplace_back(s.name._buffer[i]);
        }
        sample.positions.assign(s.position._buffer, s.position._buffer + s.position._length);
    });
    return taken;
}

std::vector<std::string> TakeLogTexts(dds_entity_t reader) {
    std::vector<std::string> texts;
    Take<rcl_interfaces_msg_dds__Log_>(
        reader, [&](const auto& s) { texts.push_back(std::string(s.name) + ": " + s.msg); });
    return texts;
}

std::vector<std::string> Quadsim(uint32_t domain, const std::filesystem::path& out,
                                 std::vector<std::string> extra) {
    std::vector<std::string> arguments = {
        QUADSIM_BINARY, "--dds", "--dds-domain", std::to_string(domain),
        "--no-viewer",  "--out", out.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// The commanded angle of `column` (a joint's trace column) in every row of the trace, radians.
std::vector<double> Column(const std::vector<std::string>& trace, std::size_t joint) {
    std::vector<double> column;
    for (std::size_t row = 1; row < trace.size(); ++row) {
        column.push_back(static_cast<double>(Cells(trace[row]).at(4 + joint)) / 1e6);
    }
    return column;
}

std::size_t Count(const std::vector<std::string>& lines, std::string_view part) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(part) != std::string::npos;
    }));
}

// The good trajectory below, worked out independently: linear from `start` (time 0) to 0.5 rad
// at 200 ms, to -0.3 at 400 ms, then held; a frame i plays the angle of time (i + 1) * 8 ms.
double FrontLeftKneeAt(uint64_t ms, double start) {
    if (ms <= 200) {
        return start + (0.5 - start) * static_cast<double>(ms) / 200.0;
    }
    if (ms <= 400) {
        return 0.5 + (-0.3 - 0.5) * static_cast<double>(ms - 200) / 200.0;
    }
    return -0.3;
}
constexpr const char* kGood = "front_left_knee,hind_right_knee|200:0.5,-0.25|400:-0.3,0.1";
constexpr std::size_t kFrontLeftKnee = 2;
constexpr std::size_t kHindRightKnee = 11;
constexpr std::size_t kGoodFrames = 64;  // 50 frames reach 400 ms; whole vectors of 16

TEST(Ros2PeerTest, WithNoObjectTrajectoriesFromAPlainCycloneProgramPlayAndBadOnesAreRefused) {
    dds_test::Participant participant(dds_test::TestDomain());
    ASSERT_TRUE(participant.Ok());
    const dds_entity_t states = participant.Reader(&sensor_msgs_msg_dds__JointState__desc,
                                                   "rt/joint_states", Qos(DDS_HISTORY_KEEP_ALL));
    const dds_entity_t rosout = participant.Reader(
        &rcl_interfaces_msg_dds__Log__desc, "rt/rosout",
        Qos(DDS_HISTORY_KEEP_LAST, dds_test::kRosoutDepth, DDS_DURABILITY_TRANSIENT_LOCAL));
    const std::filesystem::path out = dds_test::OutDir("ros2_none");
    const pid_t quadsim = dds_test::Spawn(
        Quadsim(participant.Domain(), out,
                {"--objects", "none", "--realtime", "--no-mcap", "--time-limit-ms", "60000"}));
    ASSERT_GT(quadsim, 0);
    // Refused whole, each for one reason: an unknown joint, a value that is no number, points out
    // of time order, a value beyond its joint's limits, a point short of positions.
    const pid_t sender = dds_test::Spawn(
        {TRAJECTORY_SENDER, std::to_string(participant.Domain()), "front_left_elbow|100:0.1",
         "front_left_knee|100:nan", "front_left_knee|200:0.1|100:0.2", "front_left_knee|100:4.0",
         "front_left_knee,hind_right_knee|100:0.1", kGood});
    ASSERT_GT(sender, 0);
    EXPECT_EQ(dds_test::WaitExit(sender), 0) << "the sender's trajectories were not acknowledged";

    std::vector<JointSample> seen;
    std::vector<std::string> logged;
    EXPECT_TRUE(PollUntil([&] {
        for (JointSample& s : TakeJointStates(states)) {
            seen.push_back(std::move(s));
        }
        for (std::string& text : TakeLogTexts(rosout)) {
            logged.push_back(std::move(text));
        }
        return seen.size() >= kGoodFrames;
    }));
    kill(quadsim, SIGINT);
    ASSERT_EQ(dds_test::WaitExit(quadsim), 0) << "a stop signal ends the run cleanly";
    PollUntil(
        [&] {
            for (std::string& text : TakeLogTexts(rosout)) {
                logged.push_back(std::move(text));
            }
            return logged.size() >= Lines(out / "log.txt").size();
        },
        std::chrono::seconds(5));

    const std::vector<std::string> trace = Lines(out / "trace.csv");
    ASSERT_EQ(trace.size(), kGoodFrames + 1) << "only the good trajectory played";
    const std::vector<double> knee = Column(trace, kFrontLeftKnee);
    for (std::size_t i = 0; i < kGoodFrames; ++i) {
        EXPECT_NEAR(knee[i], FrontLeftKneeAt((i + 1) * 8, 0.0), 1e-6) << "frame " << i;
    }
    EXPECT_NEAR(Column(trace, kHindRightKnee).back(), 0.1, 1e-6);
    EXPECT_EQ(Column(trace, 0), std::vector<double>(kGoodFrames, 0.0)) << "unnamed joints stay";
    ASSERT_EQ(seen.size(), kGoodFrames) << "the measured joint states follow every frame";
    for (std::size_t i = 0; i < kGoodFrames; ++i) {
        EXPECT_EQ(seen[i].ns, static_cast<uint64_t>(Cells(trace[i + 1])[1]) * 1000000);
        EXPECT_DOUBLE_EQ(seen[i].positions.at(kFrontLeftKnee), knee[i]);
    }

    const std::vector<std::string> log = Lines(out / "log.txt");
    EXPECT_EQ(Count(log, kRefusal), 5u);
    for (const char* why :
         {"unknown joint 'front_left_elbow'", "point 0: front_left_knee is not a finite number",
          "point 1 is out of time order", "point 0: front_left_knee at 4 rad lies outside",
          "point 0 has 1 positions for 2 joints"}) {
        EXPECT_EQ(Count(log, std::string(kRefusal) + why), 1u) << why;
    }
    EXPECT_EQ(Count(logged, kRefusal), 5u) << "each refusal is one /rosout line as well";
    std::filesystem::remove_all(out);
}

}  // namespace
