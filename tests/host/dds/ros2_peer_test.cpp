// quadsim as a ROS 2 peer both ways, on loopback only: trajectories sent by a plain Cyclone C
// program (sharing no code with quadsim) drive a run with no loaded object, bad ones refused
// whole; and the readers ROS 2 tools make, with their own QoS, get what they ask for: every joint
// state in real time with a default keep-last 10 reader, only the newest when such a reader takes
// nothing during a run at full speed, /rosout with rcl's QoS, /clock at every frame, the fixed
// transforms late, and the node's entry on ros_discovery_info.
#include <dds/ddsi/ddsi_serdata.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

#include "dds_test_support.h"
#include "motion_figures.h"
#include "ros_types.h"

namespace {

namespace motion = test_support::motion;
using dds_test::Cells;
using dds_test::Lines;
using dds_test::Nanoseconds;
using dds_test::PollUntil;
using dds_test::Qos;
using dds_test::Take;

constexpr int kExitInterrupted = 130;  // a run stopped by SIGINT or SIGTERM, every file written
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
    dds_test::Participant participant(dds_test::TestDomain(1));
    ASSERT_TRUE(participant.Ok());
    const dds_entity_t states = participant.Reader(&sensor_msgs_msg_dds__JointState__desc,
                                                   "rt/joint_states", Qos(DDS_HISTORY_KEEP_ALL));
    const dds_entity_t rosout = participant.Reader(
        &rcl_interfaces_msg_dds__Log__desc, "rt/rosout",
        Qos(DDS_HISTORY_KEEP_LAST, dds_test::kRosoutDepth, DDS_DURABILITY_TRANSIENT_LOCAL));
    const std::filesystem::path out = dds_test::OutDir("ros2_none");
    const pid_t quadsim =
        dds_test::Spawn(Quadsim(participant.Domain(), out,
                                {"--objects", "none", "--realtime", "--no-mcap", "--time-limit-ms",
                                 "60000", "--dds-wait-readers", "1"}));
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
        return seen.size() >= kGoodFrames && Count(logged, kRefusal) >= 5;
    }));
    kill(quadsim, SIGINT);
    ASSERT_EQ(dds_test::WaitExit(quadsim), kExitInterrupted) << "SIGINT ends the run cleanly";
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

// Reads the CDR of rmw_dds_common/msg/ParticipantEntitiesInfo by hand, as ROS 2's definition
// lays it out (GIDs of 16 bytes): plain little-endian CDR after a 4-byte encapsulation header,
// each field aligned to its size counted from after the header.
struct CdrReader {
    std::vector<uint8_t> bytes;
    std::size_t at = 4;
    bool ok = true;

    uint32_t U32() {
        at = (at - 4 + 3) / 4 * 4 + 4;
        if (at + 4 > bytes.size()) {
            ok = false;
            return 0;
        }
        uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        at += 4;
        return v;
    }
    std::string String() {
        const uint32_t length = U32();  // with its terminator
        if (!ok || length == 0 || at + length > bytes.size() || bytes[at + length - 1] != 0) {
            ok = false;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(&bytes[at]), length - 1);
        at += length;
        return text;
    }
    std::array<uint8_t, 16> Gid() {
        std::array<uint8_t, 16> gid{};
        if (at + gid.size() > bytes.size()) {
            ok = false;
            return gid;
        }
        std::memcpy(gid.data(), &bytes[at], gid.size());
        at += gid.size();
        return gid;
    }
    std::vector<std::array<uint8_t, 16>> Gids() {
        std::vector<std::array<uint8_t, 16>> gids(U32());
        for (auto& gid : gids) {
            gid = Gid();
        }
        return gids;
    }
};

std::array<uint8_t, 16> GuidOf(const dds_guid_t& guid) {
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), guid.v, bytes.size());
    return bytes;
}

TEST(Ros2PeerTest, InRealTimeRos2ReadersGetWhatTheirQosAsksAndATrajectoryWaitsForTheMotion) {
    dds_test::Participant participant(dds_test::TestDomain(2));
    ASSERT_TRUE(participant.Ok());
    // ROS 2's default subscription: reliable, volatile, keep-last 10.
    const dds_entity_t states =
        participant.Reader(&sensor_msgs_msg_dds__JointState__desc, "rt/joint_states", Qos());
    const dds_entity_t clock =
        participant.Reader(&rosgraph_msgs_msg_dds__Clock__desc, "rt/clock", Qos());
    const dds_entity_t rosout = participant.Reader(
        &rcl_interfaces_msg_dds__Log__desc, "rt/rosout",
        Qos(DDS_HISTORY_KEEP_LAST, dds_test::kRosoutDepth, DDS_DURABILITY_TRANSIENT_LOCAL));
    const std::filesystem::path out = dds_test::OutDir("ros2_realtime");
    const pid_t quadsim = dds_test::Spawn(
        Quadsim(participant.Domain(), out, {"--realtime", "--no-mcap", "--dds-wait-readers", "1"}));
    ASSERT_GT(quadsim, 0);

    std::vector<JointSample> seen;
    std::vector<uint64_t> ticks;
    std::vector<std::string> logged;
    const auto takeAll = [&] {
        for (JointSample& s : TakeJointStates(states)) {
            seen.push_back(std::move(s));
        }
        Take<rosgraph_msgs_msg_dds__Clock_>(clock, [&](const auto& c) {
            ticks.push_back(Nanoseconds(c.clock.sec, c.clock.nanosec));
        });
        for (std::string& text : TakeLogTexts(rosout)) {
            logged.push_back(std::move(text));
        }
    };
    ASSERT_TRUE(PollUntil([&] {
        takeAll();
        return !seen.empty();
    }));
    // The joint states' writer as discovery saw it, while it is there.
    dds_instance_handle_t handles[4];
    ASSERT_EQ(dds_get_matched_publications(states, handles, 4), 1);
    dds_builtintopic_endpoint_t* writer = dds_get_matched_publication_data(states, handles[0]);
    ASSERT_NE(writer, nullptr);
    const std::array<uint8_t, 16> writerGuid = GuidOf(writer->key);
    const std::array<uint8_t, 16> participantGuid = GuidOf(writer->participant_key);
    dds_builtintopic_free_endpoint(writer);
    // Sent while the motion plays; late readers of what is kept for them.
    const pid_t sender =
        dds_test::Spawn({TRAJECTORY_SENDER, std::to_string(participant.Domain()), kGood});
    const dds_entity_t feet =
        participant.Reader(&tf2_msgs_msg_dds__TFMessage__desc, "rt/tf_static",
                           Qos(DDS_HISTORY_KEEP_LAST, 1, DDS_DURABILITY_TRANSIENT_LOCAL));
    const dds_entity_t discovery = participant.Reader(
        &rmw_dds_common_msg_dds__ParticipantEntitiesInfo__desc, "ros_discovery_info",
        Qos(DDS_HISTORY_KEEP_LAST, 1, DDS_DURABILITY_TRANSIENT_LOCAL));
    std::vector<std::string> footFrames;
    std::optional<CdrReader> entry;
    int status = -1;
    ASSERT_TRUE(PollUntil([&] {
        takeAll();
        Take<tf2_msgs_msg_dds__TFMessage_>(feet, [&](const auto& m) {
            for (uint32_t i = 0; i < m.transforms._length; ++i) {
                footFrames.push_back(std::string(m.transforms._buffer[i].header.frame_id) + ">" +
                                     m.transforms._buffer[i].child_frame_id);
            }
        });
        ddsi_serdata* data = nullptr;
        dds_sample_info_t info;
        if (dds_takecdr(discovery, &data, 1, &info, DDS_ANY_STATE) == 1) {
            if (info.valid_data) {  // not the writer's going away at the end
                entry.emplace();
                entry->bytes.resize(ddsi_serdata_size(data));
                ddsi_serdata_to_ser(data, 0, entry->bytes.size(), entry->bytes.data());
            }
            ddsi_serdata_unref(data);
        }
        if (status < 0 && waitpid(quadsim, &status, WNOHANG) != quadsim) {
            status = -1;
        }
        return status >= 0 && seen.size() + 1 >= Lines(out / "trace.csv").size() &&
               logged.size() >= Lines(out / "log.txt").size();
    }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the motion and the trajectory";
    EXPECT_EQ(dds_test::WaitExit(sender), 0);

    // Every joint state of the motion and of the trajectory, which played after it.
    const std::vector<std::string> trace = Lines(out / "trace.csv");
    ASSERT_EQ(trace.size(), motion::kFrames + kGoodFrames + 1);
    ASSERT_EQ(seen.size(), motion::kFrames + kGoodFrames)
        << "a keep-last 10 reader gets every joint state";
    const std::vector<double> knee = Column(trace, kFrontLeftKnee);
    for (std::size_t i = 0; i < kGoodFrames; ++i) {
        const std::vector<int64_t> row = Cells(trace[1 + motion::kFrames + i]);
        EXPECT_GE(row[2], static_cast<int64_t>(motion::kVectors))
            << "the trajectory's vectors follow the motion's";
        EXPECT_NEAR(knee[motion::kFrames + i],
                    FrontLeftKneeAt((i + 1) * 8, knee[motion::kFrames - 1]), 1e-6)
            << i;
    }
    // /clock at every frame, every stamp on it.
    EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
    EXPECT_EQ(std::set<uint64_t>(ticks.begin(), ticks.end()).size(), ticks.size());
    const std::set<uint64_t> clockTimes(ticks.begin(), ticks.end());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].ns, static_cast<uint64_t>(Cells(trace[i + 1])[1]) * 1000000);
        EXPECT_TRUE(clockTimes.contains(seen[i].ns)) << "frame " << i;
    }
    EXPECT_EQ(logged, Lines(out / "log.txt")) << "an rcl /rosout reader matches";
    EXPECT_EQ(Count(logged, "DdsBridge: trajectory of 2 points for 2 joints plays as 4"), 1u);
    EXPECT_EQ(footFrames,
              (std::vector<std::string>{
                  "front_left_shin>front_left_foot", "front_right_shin>front_right_foot",
                  "hind_left_shin>hind_left_foot", "hind_right_shin>hind_right_foot"}));

    // The node's entry, read by hand: the participant's GID, one node /quadsim, its one reader
    // and six writers, all of this participant, the joint states' writer among them.
    ASSERT_TRUE(entry.has_value()) << "nothing on ros_discovery_info";
    ASSERT_GE(entry->bytes.size(), 4u);
    EXPECT_EQ(entry->bytes[1], 0x01) << "little-endian plain CDR";
    const std::array<uint8_t, 16> gid = entry->Gid();
    ASSERT_EQ(entry->U32(), 1u) << "one node";
    EXPECT_EQ(entry->String(), "/");
    EXPECT_EQ(entry->String(), "quadsim");
    const auto readers = entry->Gids();
    const auto writers = entry->Gids();
    EXPECT_TRUE(entry->ok);
    EXPECT_EQ(entry->at, entry->bytes.size()) << "nothing after the entry";
    EXPECT_EQ(readers.size(), 1u);
    EXPECT_EQ(writers.size(), 6u);
    for (const auto& endpoint : readers) {
        EXPECT_TRUE(std::equal(gid.begin(), gid.begin() + 12, endpoint.begin()));
    }
    for (const auto& endpoint : writers) {
        EXPECT_TRUE(std::equal(gid.begin(), gid.begin() + 12, endpoint.begin()));
    }
    EXPECT_NE(std::find(writers.begin(), writers.end(), writerGuid), writers.end());
    EXPECT_EQ(participantGuid, gid);
    std::filesystem::remove_all(out);
}

TEST(Ros2PeerTest, AtFullSpeedAKeepLastReaderThatTakesNothingKeepsOnlyTheNewestKeepAllEverything) {
    dds_test::Participant participant(dds_test::TestDomain(3));
    ASSERT_TRUE(participant.Ok());
    const dds_entity_t keepLast =
        participant.Reader(&sensor_msgs_msg_dds__JointState__desc, "rt/joint_states", Qos());
    const dds_entity_t keepAll = participant.Reader(&sensor_msgs_msg_dds__JointState__desc,
                                                    "rt/joint_states", Qos(DDS_HISTORY_KEEP_ALL));
    const std::filesystem::path out = dds_test::OutDir("ros2_full_speed");
    const pid_t quadsim = dds_test::Spawn(
        Quadsim(participant.Domain(), out, {"--no-mcap", "--dds-wait-readers", "2"}));
    std::vector<JointSample> all;
    ASSERT_EQ(dds_test::WaitExit(quadsim), 0);  // it leaves once every reader acknowledged all
    PollUntil(
        [&] {
            for (JointSample& s : TakeJointStates(keepAll)) {
                all.push_back(std::move(s));
            }
            return all.size() >= motion::kFrames;
        },
        std::chrono::seconds(10));
    const std::vector<JointSample> newest = TakeJointStates(keepLast);
    const std::vector<std::string> trace = Lines(out / "trace.csv");
    ASSERT_EQ(trace.size(), 1 + motion::kFrames);
    EXPECT_EQ(all.size(), motion::kFrames);
    ASSERT_EQ(newest.size(), 10u);
    for (std::size_t i = 0; i < newest.size(); ++i) {
        EXPECT_EQ(newest[i].ns,
                  static_cast<uint64_t>(Cells(trace[1 + motion::kFrames - newest.size() + i])[1]) *
                      1000000);
    }
    std::filesystem::remove_all(out);
}

}  // namespace
