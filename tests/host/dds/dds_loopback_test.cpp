// quadsim --dds seen by a subscriber as ROS 2 tools see it, on loopback only: every frame of the
// motion on rt/joint_states with the joint names and angles, the log lines on rt/rosout, the
// transforms on rt/tf and the robot description, late, on rt/robot_description.
#include "dds_test_support.h"
#include "ros_types.h"

namespace {

using dds_test::Lines;
using dds_test::Take;

// A joint state copied out of the reader's loaned sample, because Take gives the loan back after
// each batch. The stamp is kept as nanoseconds in one number.
struct JointSample {
    std::vector<std::string> names;
    std::vector<double> positions;
    uint64_t ns;
};

TEST(DdsLoopbackTest, ASubscriberStartedFirstSeesEveryFrameLogLineTransformAndTheModel) {
    // Must come before the participant is created, as Cyclone reads its configuration from the
    // environment then. The child started below inherits the same setting and so the same
    // discovery tag.
    dds_test::UseLoopback();
    const uint32_t domain = dds_test::TestDomain(0);
    const dds_entity_t participant = dds_create_participant(domain, nullptr, nullptr);
    ASSERT_GT(participant, 0) << dds_strretcode(participant);
    dds_qos_t* qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
    // Keep-all on a reliable reader, so that samples arriving between two polls are not pushed out
    // by newer ones; the test counts every frame.
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    // A failed topic or reader gives a negative handle, which the ASSERT_GT lines below catch.
    auto reader = [&](const dds_topic_descriptor_t* type, const char* name, const dds_qos_t* q) {
        const dds_entity_t topic = dds_create_topic(participant, type, name, q, nullptr);
        return dds_create_reader(participant, topic, q, nullptr);
    };
    const dds_entity_t states =
        reader(&sensor_msgs_msg_dds__JointState__desc, "rt/joint_states", qos);
    const dds_entity_t rosout = reader(&rcl_interfaces_msg_dds__Log__desc, "rt/rosout", qos);
    const dds_entity_t tf = reader(&tf2_msgs_msg_dds__TFMessage__desc, "rt/tf", qos);
    ASSERT_GT(states, 0);
    ASSERT_GT(rosout, 0);
    ASSERT_GT(tf, 0);

    const std::filesystem::path out =
        std::filesystem::path(testing::TempDir()) / ("dds_run_" + std::to_string(getpid()));
    std::filesystem::remove_all(out);
    const std::string domainText = std::to_string(domain);
    const pid_t child = fork();
    // The child leaves by _exit when it cannot start the program, so the exit handlers and
    // buffered output it copied from the test process are not run or written a second time.
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(126);
        }
        execl(QUADSIM_BINARY, QUADSIM_BINARY, "--dds", "--dds-domain", domainText.c_str(),
              "--dds-wait-readers", "1", "--no-mcap", "--out", out.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);

    std::vector<JointSample> joints;
    std::vector<std::string> logTexts;
    std::size_t transforms = 0;
    std::string firstChildFrame;
    std::string description;
    dds_entity_t late = 0;  // the description's reader, made only once frames arrive
    int status = -1;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        Take<sensor_msgs_msg_dds__JointState_>(states, [&](const auto& s) {
            JointSample sample;
            for (uint32_t i = 0; i < s.name._length; ++i) {
                sample.names.emplace_back(s.name._buffer[i]);
            }
            sample.positions.assign(s.position._buffer, s.position._buffer + s.position._length);
            // Widened to 64 bits before multiplying, since 5 s is already 5000000000 ns, too large
            // for 32 bits.
            sample.ns = uint64_t{static_cast<uint32_t>(s.header.stamp.sec)} * 1000000000 +
                        s.header.stamp.nanosec;
            joints.push_back(std::move(sample));
        });
        // Name and message are joined in the form of a log.txt line, so the two lists can be
        // compared whole at the end.
        Take<rcl_interfaces_msg_dds__Log_>(
            rosout, [&](const auto& s) { logTexts.push_back(std::string(s.name) + ": " + s.msg); });
        Take<tf2_msgs_msg_dds__TFMessage_>(tf, [&](const auto& s) {
            // Counts messages, not the transforms inside them: one message is expected per frame.
            ++transforms;
            if (s.transforms._length > 0) {
                firstChildFrame = s.transforms._buffer[0].child_frame_id;
            }
        });
        // Waiting for a joint state first makes this reader a late one, so it depends on the
        // transient-local durability below to be given a description published earlier.
        if (late == 0 && !joints.empty()) {
            dds_qos_t* latched = dds_create_qos();
            dds_qset_reliability(latched, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
            dds_qset_durability(latched, DDS_DURABILITY_TRANSIENT_LOCAL);
            dds_qset_history(latched, DDS_HISTORY_KEEP_LAST, 1);
            late = reader(&std_msgs_msg_dds__String__desc, "rt/robot_description", latched);
            dds_delete_qos(latched);
        }
        if (late > 0) {
            Take<std_msgs_msg_dds__String_>(late, [&](const auto& s) { description = s.data; });
        }
        // Once the child has been reaped it must not be waited for again, hence the exited flag.
        if (!exited && waitpid(child, &status, WNOHANG) == child) {
            exited = true;
        }
        // The files are complete only after the child has ended, and samples may still be on their
        // way then. The trace has a header line, so 100 frames mean 101 lines. A file not there
        // reads as no lines, which the size comparison alone would accept.
        if (exited && !description.empty() && !Lines(out / "trace.csv").empty() &&
            joints.size() + 1 >= Lines(out / "trace.csv").size() &&
            logTexts.size() >= Lines(out / "log.txt").size()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Past the deadline the child is killed and reaped; its status then shows a signal, and the
    // assertion below fails the test.
    if (!exited) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::vector<std::string> trace = Lines(out / "trace.csv");
    ASSERT_EQ(joints.size() + 1, trace.size());  // every frame, frame 0 included
    for (const std::size_t frame : {std::size_t{0}, joints.size() / 2, joints.size() - 1}) {
        std::istringstream row(trace[frame + 1]);
        std::vector<int64_t> cells;
        for (std::string cell; std::getline(row, cell, ',');) {
            cells.push_back(std::stoll(cell));
        }
        const JointSample& sample = joints[frame];
        ASSERT_EQ(sample.names.size(), 12u);
        EXPECT_EQ(sample.names[0], "front_left_hip_pitch");
        EXPECT_EQ(sample.names[11], "hind_right_knee");
        EXPECT_EQ(sample.ns, static_cast<uint64_t>(cells[1]) * 1000000);
        for (std::size_t j = 0; j < 12; ++j) {
            // An exact comparison: the published double has to equal this division's result, as
            // 500000 / 1e6 gives 0.5.
            EXPECT_EQ(sample.positions.at(j), static_cast<double>(cells[4 + j]) / 1e6) << frame;
        }
    }
    EXPECT_EQ(transforms, joints.size());
    EXPECT_EQ(firstChildFrame, "front_left_hip");
    EXPECT_EQ(logTexts, Lines(out / "log.txt"));
    // Two empty lists would also have passed the comparison above.
    EXPECT_FALSE(logTexts.empty());
    // rfind from position 0 can match only at the very start, so this asks whether the text begins
    // with the XML declaration.
    EXPECT_EQ(description.rfind("<?xml", 0), 0u);
    EXPECT_NE(description.find("<robot name=\"quadsim_robot\">"), std::string::npos);

    dds_delete_qos(qos);
    // Deleting the participant also deletes the topics and readers made from it; the QoS object is
    // separate and is freed on its own.
    dds_delete(participant);
    std::filesystem::remove_all(out);
}

}  // namespace
