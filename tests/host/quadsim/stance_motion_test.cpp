// The whole stance motion through the host kernel, as a person runs it with quadsim: the frames
// that reach the joints, the messages that cross the kernel, and the settings that change the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "behavior/stance_postures.h"
#include "motion_figures.h"
#include "robot/joint_bank.h"
#include "simulator_run.h"

namespace {

using simulator_test::CaptureLine;
using simulator_test::RunSimulator;
using simulator_test::SimulatorRun;
using test_support::motion::EffectorService;

// NotifyBatches uses this selector to pick the vector notifies out of what the drill sends to the
// robot. A send with another selector or another receiver is not counted as a batch.
constexpr int64_t kEffectorNotifySelector = 21;
namespace motion = test_support::motion;
constexpr std::size_t kVectors = motion::kVectors;
constexpr std::size_t kFrames = motion::kFrames;
constexpr std::size_t kFramesPerVector = motion::kFramesPerVector;
// The highest `sub` a vector has. The frames of a vector count from 0, so with 16 frames to a
// vector this is 15.
constexpr std::size_t kLastFrame = kFramesPerVector - 1;
// Moves count from 0, so move 1 is the second one. Vectors before this index belong to the opening
// current posture or to the move to posture A.
const std::size_t kFirstOfMoveB = motion::FirstVectorOfMove(1);
// Encoded into the integer unit of the trace's joint columns, so it compares directly with
// SimulatorRun::Angle.
const motion::Angles kPostureA = motion::Encoded(stance::kPostureA);
// The value of one --connect setting: subject, comma, observer. Both names are services the drill
// itself registers, so this connection leads from the object back to itself.
const char* const kDummyPair =
    "StanceDrill.Move.VCommandVectorData.S,StanceDrill.DummyObserver.DoNotConnect.O";

// The capture identifies senders and receivers by object id alone. These ids are looked up by name
// in each run, so no test depends on the order in which objects are created.
struct Ids {
    int64_t drill, robot, manager;
};
// A name that has no "object" line in the capture gives -1 here.
Ids IdsOf(const SimulatorRun& run) {
    return {run.IdOf("StanceDrill"), run.IdOf("VVirtualRobot"), run.IdOf("VServiceManager")};
}

// The batches come back in capture order. A batch is a message and not a vector: one notify may
// carry several vectors, and their number is in its bytes 12 and 13.
std::vector<CaptureLine> NotifyBatches(const SimulatorRun& run) {
    const Ids ids = IdsOf(run);
    return run.Messages("send", ids.drill, ids.robot, kEffectorNotifySelector);
}

// The seq of the kernel's n-th lifecycle call with `selector`, and of its answer.
std::pair<int64_t, int64_t> LifecycleSeqs(const SimulatorRun& run, int64_t selector, int n = 0) {
    // Lifecycle calls come from sender 0, which stands for the kernel in the capture.
    const auto calls = run.Messages("call", 0, IdsOf(run).drill, selector);
    // `n` counts from 0, so n = 1 with the start selector is the second start. With too few calls
    // `at` throws, which fails the test instead of reading past the end.
    const int64_t call = calls.at(static_cast<std::size_t>(n)).seq;
    // A reply names the call it answers by that call's seq in `re`, so the pair is matched even
    // when other messages lie between the two.
    for (const CaptureLine& line : run.capture) {
        if (line.event == "reply" && line.re == call) {
            return {call, line.seq};
        }
    }
    // An unanswered call gives -1 as the reply's seq. A check that something came before the reply
    // then fails, since it compares with -1.
    return {call, -1};
}

// Drops frame, time_ms, vector and sub, the first four columns. What is left can be compared
// between runs whose frames may fall at different times.
std::vector<std::vector<int64_t>> AnglesOf(const SimulatorRun& run) {
    std::vector<std::vector<int64_t>> angles;
    for (const auto& row : run.trace) {
        angles.emplace_back(row.begin() + 4, row.end());
    }
    return angles;
}

// One run with no extra settings serves all tests of this fixture, which read it through a const
// reference. A test that needs other settings makes its own run.
class StanceMotionTest : public testing::Test {
  protected:
    // GoogleTest calls this once before the first test of the suite, so the cost of the default
    // run is paid once and not per test.
    static void SetUpTestSuite() { defaultRun_ = new SimulatorRun(RunSimulator("default", {})); }
    static void TearDownTestSuite() {
        delete defaultRun_;
        defaultRun_ = nullptr;
    }
    // Valid between the suite's set-up and tear-down, since outside that span the pointer is null.
    static const SimulatorRun& Default() { return *defaultRun_; }

  private:
    static SimulatorRun* defaultRun_;
};
SimulatorRun* StanceMotionTest::defaultRun_ = nullptr;

// The checks go from coarse to fine: exit code, summary line and log first, then the trace cell by
// cell against MotionFrames, and last the rules each move keeps. The last part works from the
// posture table, so it does not lean on the frames MotionFrames computes.
TEST_F(StanceMotionTest, EveryVectorOfTheMotionPlaysItsFramesWithTheMotionsValues) {
    const SimulatorRun& run = Default();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The effector's unanswered last report is repeated after the last frame until it gives up,
    // where the run settles.
    const std::string played =
        std::to_string(kVectors) + " command vectors, " + std::to_string(kFrames) +
        " frames played in " + motion::Seconds(motion::LastFrameTimeMs()) +
        " s of robot time; settled at " + motion::Seconds(motion::MotionEndMs()) + " s\n";
    EXPECT_NE(run.out.find(played), std::string::npos) << run.out;
    // The whole log is compared, not searched, so a single extra line from the kernel or the
    // effector fails the test.
    EXPECT_EQ(run.logText, "effector: the motion's " + std::to_string(kVectors) +
                               " command vectors have all played; (" +
                               std::to_string(IdsOf(run).drill) +
                               ",5) has nothing more to send, as expected (ready report repeated "
                               "3 times)\n")
        << "nothing refused, nothing failed: the motion's end is all the effector notices";
    EXPECT_EQ(run.trace.back()[1], static_cast<int64_t>(motion::LastFrameTimeMs()));
    // The loops below index the expected frames by trace row, so a wrong row count has to end the
    // test here.
    ASSERT_EQ(run.trace.size(), kFrames);
    const std::vector<motion::Angles> frames = motion::MotionFrames();
    for (std::size_t f = 0; f < run.trace.size(); ++f) {
        // The row number alone fixes the next columns. With 16 frames to a vector, row 35 must be
        // vector 2, sub 3, because 35 / 16 is 2 with 3 left over.
        ASSERT_EQ(run.trace[f][0], static_cast<int64_t>(f));
        ASSERT_EQ(run.trace[f][2], static_cast<int64_t>(f / kFramesPerVector));
        ASSERT_EQ(run.trace[f][3], static_cast<int64_t>(f % kFramesPerVector));
        for (std::size_t j = 0; j < motion::kJoints; ++j) {
            // A fatal check: one shifted frame would otherwise report a failure for nearly each
            // later cell.
            ASSERT_EQ(run.trace[f][4 + j], frames[f][j]) << "frame " << f << " joint " << j;
        }
    }
    for (std::size_t j = 0; j < motion::kJoints; ++j) {
        // Vector 0 repeats the posture read from the joints instead of moving them, so a frame
        // from its middle still shows the initial 0.
        EXPECT_EQ(run.Angle(0, 7, j), 0) << "the current posture of joints reading 0";
    }
    EXPECT_EQ(run.Angle(1, 0, 0), 0) << "a step's first frame is where the step starts";
    // Holds the posture the previous move aimed at. It is updated at the end of each pass, so the
    // moves have to be walked in table order.
    motion::Angles before{};  // the joints read 0 before the first move
    for (std::size_t move = 0; move < stance::kPostureMoves.size(); ++move) {
        SCOPED_TRACE("move " + std::to_string(move));
        const motion::Angles target = motion::Encoded(*stance::kPostureMoves[move].target);
        const std::size_t first = motion::FirstVectorOfMove(move);
        // One past the move's last vector. For the last move the index `move + 1` lies just behind
        // the posture table, and FirstVectorOfMove has to accept it.
        const std::size_t end = motion::FirstVectorOfMove(move + 1);
        for (std::size_t j = 0; j < motion::kJoints; ++j) {
            EXPECT_EQ(run.Angle(first, 0, j), before[j])
                << "a move starts at the posture before it, joint " << j;
            // A step's last frame is 15/16 of the way: a move never writes its own posture.
            if (target[j] != before[j]) {
                // The target is reached one frame later, as frame 0 of the next move's first
                // vector. The next pass checks that through `before`.
                EXPECT_NE(run.Angle(end - 1, kLastFrame, j), target[j]) << "joint " << j;
                continue;
            }
            // A joint whose target equals its start must not drift at any frame of the move, not
            // merely at the two ends.
            for (std::size_t v = first; v < end; ++v) {
                for (std::size_t i = 0; i < kFramesPerVector; ++i) {
                    ASSERT_EQ(run.Angle(v, i, j), target[j]) << "joint " << j << " holds still";
                }
            }
        }
        before = target;
    }
}

// Walks the capture in the order the object sets itself up: registrations with the manager,
// opening the joints, servo requests, then the vectors. Word and Text take byte offsets into a
// message's payload.
TEST_F(StanceMotionTest, CaptureHoldsRegistrationsOpensServoRequestsAndTheNotifies) {
    const SimulatorRun& run = Default();
    const Ids ids = IdsOf(run);
    const auto registrations = run.Messages("call", ids.drill, ids.manager, 4);
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[0].Text(12), "StanceDrill.Move.VCommandVectorData.S");
    // The word at offset 8 goes with the kind of service: 4 for the name ending in S, 6 for the
    // one ending in O.
    EXPECT_EQ(registrations[0].Word(8), 4);
    EXPECT_EQ(registrations[1].Text(12), "StanceDrill.DummyObserver.DoNotConnect.O");
    EXPECT_EQ(registrations[1].Word(8), 6);

    // Listed in joint order, three joints to a leg. The path grows by one link per joint, from c1
    // through c1/c2 to c1/c2/c3, and joint j of the trace is the j-th locator opened.
    const std::array<const char*, 12> locators = {
        "PRM:/r4/c1-Joint2:41", "PRM:/r4/c1/c2-Joint2:42", "PRM:/r4/c1/c2/c3-Joint2:43",
        "PRM:/r2/c1-Joint2:21", "PRM:/r2/c1/c2-Joint2:22", "PRM:/r2/c1/c2/c3-Joint2:23",
        "PRM:/r5/c1-Joint2:51", "PRM:/r5/c1/c2-Joint2:52", "PRM:/r5/c1/c2/c3-Joint2:53",
        "PRM:/r3/c1-Joint2:31", "PRM:/r3/c1/c2-Joint2:32", "PRM:/r3/c1/c2/c3-Joint2:33"};
    // Selector 4 was a registration when sent to the manager. Sent to the robot it opens a joint,
    // so the receiver has to be part of the filter.
    const auto opens = run.Messages("call", ids.drill, ids.robot, 4);
    ASSERT_EQ(opens.size(), 12u);
    for (std::size_t j = 0; j < 12; ++j) {
        EXPECT_EQ(opens[j].Text(4), locators[j]);
    }

    // Selector 9 covers more than servo requests. The word at offset 8 tells them apart: 8 starts
    // a servo and 11 configures it. Twelve joints with one of each make 24.
    std::vector<CaptureLine> servo;
    for (const CaptureLine& line : run.Messages("call", ids.drill, ids.robot, 9)) {
        if (line.Word(8) == 8 || line.Word(8) == 11) {
            servo.push_back(line);
        }
    }
    ASSERT_EQ(servo.size(), 24u);
    // The row is chosen by j % 3, the joint's place in its leg. The middle row differs in its
    // first value alone: joint 4 takes row 1 and expects 10, while joints 3 and 5 expect 16.
    const std::array<std::array<int, 6>, 3> gains = {
        {{16, 4, 1, 14, 2, 15}, {10, 4, 1, 14, 2, 15}, {16, 4, 1, 14, 2, 15}}};
    for (std::size_t j = 0; j < motion::kJoints; ++j) {
        // This relies on the object sending start and configure back to back for each joint. Joint
        // 5 has entries 10 and 11; starting all servos first and configuring them afterwards would
        // break the pairing.
        const CaptureLine& start = servo[2 * j];
        const CaptureLine& configure = servo[2 * j + 1];
        EXPECT_EQ(start.Word(8), 8);
        EXPECT_EQ(configure.Word(8), 11);
        EXPECT_EQ(start.Word(32), host::JointBank::PrimitiveIdOf(j)) << "joint " << j;
        EXPECT_EQ(configure.Word(32), host::JointBank::PrimitiveIdOf(j));
        for (std::size_t p = 0; p < 6; ++p) {
            // The parameters are 16-bit values, low byte first, packed from byte 36 on. Index p =
            // 2 is read from bytes 40 and 41. The shift binds tighter than the bitwise or, so the
            // high byte is moved before the two are joined.
            EXPECT_EQ(configure.data[36 + 2 * p] | configure.data[37 + 2 * p] << 8, gains[j % 3][p])
                << "joint " << j << " parameter " << p + 1;
        }
    }

    // The regions the drill creates are its command vector buffers. Creation order gives them the
    // numbers 0 and 1 used in the checks below.
    std::vector<int64_t> buffers;
    for (const CaptureLine& line : run.capture) {
        if (line.event == "region_create" && line.oid == ids.drill) {
            buffers.push_back(line.rid);
        }
    }
    ASSERT_EQ(buffers.size(), 2u);
    const auto batches = NotifyBatches(run);
    // Batch 0 holds vector 0 and batch 1 holds vectors 1 and 2. From then on batch b holds vector
    // b + 1, which gives one batch fewer than there are vectors.
    ASSERT_EQ(batches.size(), kVectors - 1) << "the first two steps share a notify";
    int vectors = 0;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        // The number of vectors in this notify, 16 bits with the low byte first.
        const int count = batches[b].data[12] | batches[b].data[13] << 8;
        EXPECT_EQ(count, b == 1 ? 2 : 1) << "notify " << b;
        EXPECT_EQ(batches[b].data[14], 1) << "one unit per notify";
        vectors += count;
    }
    EXPECT_EQ(vectors, static_cast<int>(kVectors));
    // The current posture is in buffer 0; back by then, it carries step 1 and buffer 1 step 2.
    EXPECT_EQ(batches[0].Word(20), buffers[0]);
    // The region id of a batch's first vector is at offset 20, that of the second one 16 bytes
    // further on.
    EXPECT_EQ(batches[1].Word(20), buffers[0]);
    EXPECT_EQ(batches[1].Word(36), buffers[1]);
}

// By default the observer is connected before the start call. With --connect-after-start it is
// connected afterwards, which moves the first notify but must not change the joint angles.
TEST_F(StanceMotionTest, BothStartOrdersPlayTheSameFrames) {
    const SimulatorRun& before = Default();
    const auto [startCall, startReply] = LifecycleSeqs(before, 1);
    const int64_t firstNotify = NotifyBatches(before).front().seq;
    // The first notify lies between the start call and its reply, so it was sent while the object
    // was still handling the call.
    EXPECT_GT(firstNotify, startCall);
    EXPECT_LT(firstNotify, startReply) << "a ready observer at start gets the first vector at once";

    const SimulatorRun after = RunSimulator("after_start", {"--connect-after-start"});
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_GT(NotifyBatches(after).front().seq, LifecycleSeqs(after, 1).second)
        << "the first vector waits for the first ready after start";
    // The angles alone are compared, because the two orders may reach the first vector at
    // different times.
    EXPECT_EQ(AnglesOf(after), AnglesOf(before));
}

// Both runs happen in one process but write to differently named directories. Equal bytes
// therefore also show that neither the directory name nor state left by the earlier run reaches
// these files.
TEST_F(StanceMotionTest, TwoRunsWriteByteIdenticalTraceAndCapture) {
    const SimulatorRun again = RunSimulator("again", {});
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.traceText, Default().traceText);
    EXPECT_EQ(again.captureText, Default().captureText);
}

TEST(StanceRerunTest, ASecondStartRunsTheMotionAfreshFromTheCurrentReadings) {
    const SimulatorRun run = RunSimulator("two_starts", {"--starts", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.trace.size(), 2 * kFrames);
    // The second motion starts from where the first left the joints, read back.
    const std::vector<motion::Angles> again = motion::MotionFrames(motion::FinalAngles());
    // Angle counts vectors over the whole trace. Vector kVectors is the current posture of the
    // second motion, and kVectors - 1 is the last vector of the first.
    for (std::size_t j = 0; j < motion::kJoints; ++j) {
        // A reading turned into degrees and encoded again may lose one micro-radian.
        EXPECT_NEAR(run.Angle(kVectors, 0, j), run.Angle(kVectors - 1, kLastFrame, j), 1)
            << "joint " << j;
        for (std::size_t f = 0; f < kFrames; ++f) {
            ASSERT_EQ(run.trace[kFrames + f][4 + j], again[f][j])
                << "frame " << f << " joint " << j;
        }
        // From move B on, both motions start at posture A, so where the joints stood before the
        // start no longer matters and the angles must repeat.
        for (std::size_t v = kFirstOfMoveB; v < kVectors; ++v) {
            EXPECT_EQ(run.Angle(v + kVectors, 5, j), run.Angle(v, 5, j))
                << "the moves after A again, joint " << j;
        }
    }
}

TEST(StanceRerunTest, ManyStartsCountEveryPlayedFrameAndSayHowManyWereRecorded) {
    // One start more than the effector's record holds.
    const std::size_t starts = EffectorService::kMaxPlayedFrames / kFrames + 1;
    const SimulatorRun run = RunSimulator(
        "many_starts", {"--starts", std::to_string(starts), "--no-viewer", "--no-mcap"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The trace stops at the record's capacity, while the summary below still counts the frames
    // that no longer fitted.
    EXPECT_EQ(run.trace.size(), EffectorService::kMaxPlayedFrames);
    const std::string counts = std::to_string(starts * kVectors) + " command vectors, " +
                               std::to_string(starts * kFrames) + " frames played in ";
    // Position 0 means the counts open the program's output, with no other line before them.
    EXPECT_EQ(run.out.find(counts), 0u) << run.out;
    EXPECT_NE(
        run.out.find(" s of robot time (" + std::to_string(EffectorService::kMaxPlayedFrames) +
                     " recorded); settled at "),
        std::string::npos)
        << run.out;
}

TEST(StanceRerunTest, AStopMidMotionSendsNothingMoreAndTheNextStartBeginsWhereTheJointsStand) {
    const SimulatorRun run = RunSimulator("stopped", {"--starts", "2", "--time-limit-ms", "2000"});
    ASSERT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.out.find("stopped at the time limit"), std::string::npos);
    EXPECT_NE(run.out.find("the time limit of 2000 ms was reached"), std::string::npos);
    // Stop is lifecycle selector 2 and start is selector 1. The gap runs from the first stop to
    // the second start.
    const int64_t stop = LifecycleSeqs(run, 2, 0).first;
    const int64_t restart = LifecycleSeqs(run, 1, 1).first;
    std::size_t vectorsBeforeStop = 0;
    for (const CaptureLine& batch : NotifyBatches(run)) {
        // Sequence numbers order the messages within the run, so comparing them is enough and no
        // times are needed.
        EXPECT_FALSE(batch.seq > stop && batch.seq < restart) << "a vector after the stop";
        vectorsBeforeStop += batch.seq < stop ? batch.data[12] : 0;
    }
    // These two bounds make sure the stop really fell inside the motion. The run was past its
    // first vectors but not yet at the end.
    ASSERT_GT(vectorsBeforeStop, 2u);
    ASSERT_LT(vectorsBeforeStop, kVectors);
    ASSERT_EQ(run.trace.size() % kFramesPerVector, 0u) << "every vector received is played out";
    // Vectors count from 0. If 40 were sent before the stop, the last one is 39, and vector 40 is
    // the current posture with which the second start opens.
    const std::size_t lastFirst = vectorsBeforeStop - 1;
    for (std::size_t j = 0; j < 12; ++j) {
        EXPECT_NEAR(run.Angle(lastFirst + 1, 0, j), run.Angle(lastFirst, kLastFrame, j), 1)
            << "the new current posture, joint " << j;
    }
}

TEST(StanceDummyObserverTest, ConnectingTheDummyObserverThroughTheLoopbackIsSafe) {
    // Subject and observer belong to the same object, so its notifies go out and come back to
    // itself.
    const SimulatorRun run = RunSimulator("dummy", {"--connect", kDummyPair});
    // The dummy observer keeps both buffers: the motion stops after two vectors, and says so.
    ASSERT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.out.find("motion did not complete: 2 of " + std::to_string(kVectors) +
                           " command vectors"),
              std::string::npos)
        << run.out;
    const Ids ids = IdsOf(run);
    // The manager asks the drill twice with the same selector. The word at offset 4 says which
    // request it is: 0 connects and 1 disconnects.
    const auto requests = run.Messages("send_for_reply", ids.manager, ids.drill, 6);
    ASSERT_EQ(requests.size(), 2u) << "connect, and disconnect at clean-up";
    EXPECT_EQ(requests[0].Word(4), 0);
    EXPECT_EQ(requests[1].Word(4), 1);
    for (const CaptureLine& line : run.capture) {
        // A reply is tied to its request by `re`, so both answers are found wherever they stand in
        // the capture.
        if (line.event == "reply" && (line.re == requests[0].seq || line.re == requests[1].seq)) {
            EXPECT_EQ(line.Word(4), 0) << "answered (2, 0)";
        }
    }
    // Sender and receiver are both the drill here. NotifyBatches would not find these, since it
    // looks for sends to the robot.
    EXPECT_FALSE(run.Messages("send", ids.drill, ids.drill, 7).empty())
        << "the dummy observer got the subject's notifies";
    // It never gives them back while the motion runs, so steps wait for a free buffer.
    EXPECT_NE(run.logText.find("no free command vector buffer"), std::string::npos);
    EXPECT_EQ(run.logText.find("kernel:"), std::string::npos) << run.logText;
}

TEST(SimulatorSettingsTest, BadSettingsStopBeforeAnythingRuns) {
    // The first entry spells out its type because a list of bare braces gives the compiler nothing
    // to deduce the element type from.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--frame-ms", "0"},
                                                  {"--initial-angles", "1,2"},
                                                  {"--connect", "A,B"},
                                                  {"--what"}}) {
        const SimulatorRun run = RunSimulator("bad", words);
        EXPECT_EQ(run.exitCode, 2);
        // One newline means one line of complaint, and the prefix check below pins how it begins.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("quadsim: ", 0), 0u) << run.err;
        // RunSimulator removes the directory before the run, so if it exists afterwards, this run
        // created it.
        EXPECT_FALSE(run.wroteOutput) << "nothing runs, nothing is written";
    }
    const SimulatorRun help = RunSimulator("help", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--initial-angles"), std::string::npos);
    EXPECT_FALSE(help.wroteOutput);
}

TEST(SimulatorSettingsTest, RealTimePacingShowsOneProgressLineAndPlaysTheSameFrames) {
    // One millisecond per frame keeps the paced run short, as it waits in real time.
    const SimulatorRun paced = RunSimulator("realtime", {"--realtime", "--frame-ms", "1"});
    ASSERT_EQ(paced.exitCode, 0) << paced.err;
    const std::string of = " of " + std::to_string(kVectors) + ", ";
    EXPECT_EQ(paced.out.rfind("\rvector 1" + of, 0), 0u) << paced.out;
    const std::size_t last = paced.out.find("\rvector " + std::to_string(kVectors) + of);
    ASSERT_NE(last, std::string::npos);
    // " elapsed " is 9 characters long, so adding 9 gives the position of the newline after it.
    // Since this is also the first newline in the output, no earlier progress text ended its line.
    EXPECT_EQ(paced.out.find('\n'), paced.out.find(" elapsed \n", last) + 9)
        << "the line is rewritten in place and ended before the summary";
    // The unpaced run needs the same --frame-ms, because the time_ms column depends on it.
    EXPECT_EQ(paced.traceText, RunSimulator("unpaced", {"--frame-ms", "1"}).traceText);
}

TEST(SimulatorSettingsTest, InitialAnglesAreWhereTheMotionStarts) {
    const SimulatorRun run = RunSimulator(
        "initial", {"--initial-angles", "10,-20,30,0,0,0,0,0,0,0,0,-45.5", "--frame-ms", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Ten degrees are 174532.9 micro-radians. A tolerance of 1 accepts the value whether it is cut
    // off or rounded.
    EXPECT_NEAR(run.Angle(0, 0, 0), 174532, 1);
    EXPECT_NEAR(run.Angle(0, 0, 1), -349065, 1);
    EXPECT_NEAR(run.Angle(0, 0, 11), -794124, 1);
    EXPECT_EQ(run.trace.back()[1], static_cast<int64_t>(motion::LastFrameTimeMs(2)))
        << "one frame every 2 ms";
    // Once the move to posture A is over, the initial angle has no influence left: joint 11 began
    // at -45.5 degrees and stands at posture A like in a default run.
    EXPECT_EQ(run.Angle(kFirstOfMoveB, 0, 11), kPostureA[11]);
}

}  // namespace

namespace {

// The object's uses of the Call gate, in order: ... 3 opening joint 0, ... 27 starting joint 0's
// servo, 28 configuring it, ... (quadsim --count-calls lists the calls by name).
TEST(SimulatorOutcomeTest, ARunShortOfCompleteExitsWithThreeAndSaysWhy) {
    // The summary names the joints; the log holds the host's line that says why (the object
    // does not examine its servo results and says nothing).
    const struct {
        std::vector<std::string> settings;
        // Looked for in the program's output, while `log` is looked for in log.txt.
        std::string reason;
        const char* log;
    } cases[] = {
        {{"--time-limit-ms", "1000"},
         " of " + std::to_string(kVectors) +
             " command vectors; the time limit of 1000 ms was reached",
         ""},
        {{"--fail-call", "Call#3"},
         "motion did not complete: servo not started: j0; servo not configured: j0 (see log.txt)",
         "refused with status 8: servo start: unknown primitive id -1\n"},
        {{"--fail-call", "Call#27"},
         "servo not started: j0; away from the commanded target: j0",
         "kernel: fault plan: gate 2 (Call) of object"},
        {{"--fail-call", "Call#28:-2"},
         "motion did not complete: servo not configured: j0",
         "kernel: fault plan: gate 2 (Call) of object"},
    };
    // Failing call 3 leaves joint 0 without a valid id, so both its servo requests are refused
    // later. Failing call 27 stops just the servo start, and the joint stays behind its commands.
    // Failing call 28 loses just the configuration.
    for (const auto& c : cases) {
        const SimulatorRun run = RunSimulator("outcome", c.settings);
        EXPECT_EQ(run.exitCode, 3) << c.reason;
        EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
        EXPECT_NE(run.logText.find(c.log), std::string::npos) << run.logText;
        EXPECT_EQ(run.logText.find("Servo() FAILED"), std::string::npos) << run.logText;
    }
}

TEST(SimulatorOutcomeTest, AConnectionToAServiceNobodyRegisteredIsSaidAndExitsWithTwo) {
    const std::string subject = "StanceDrill.Move.VCommandVectorData.S";
    const std::string observer = "JointRecorder.Command.VCommandVectorData.O";  // not loaded
    const std::string typo = "StanceDril.Move.VCommandVectorData.S";
    const struct {
        std::string pair;
        // The names expected to be reported, which need not be both: a wrong subject and a wrong
        // observer are each named on their own.
        std::vector<std::string> missing;
    } cases[] = {
        {subject + "," + observer, {observer}},
        {typo + "," + observer, {typo, observer}},
        {typo + ",StanceDrill.DummyObserver.DoNotConnect.O", {typo}},
    };
    for (const auto& c : cases) {
        const SimulatorRun run = RunSimulator("unregistered", {"--connect", c.pair});
        // The exit code is that of bad settings although the motion itself completes, as the last
        // check of this loop shows.
        EXPECT_EQ(run.exitCode, host::sim::kExitBadSettings) << c.pair;
        for (const std::string& name : c.missing) {
            EXPECT_NE(run.out.find("not connected: no object registered \"" + name +
                                   "\" (see --connect)\n"),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.logText.find("VServiceManager: no object registered \"" + name +
                                       "\": the connection of "),
                      std::string::npos)
                << run.logText;
        }
        EXPECT_NE(run.out.find("motion complete"), std::string::npos) << "the rest still runs";
    }
}

TEST(SimulatorOutcomeTest, ACompleteRunSaysSoAndCountsTheObjectsCalls) {
    const SimulatorRun run = RunSimulator("count", {"--count-calls"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("\nmotion complete\n"), std::string::npos) << run.out;
    const std::string total = " gate and system calls of the object\n";
    const std::size_t end = run.out.find(total);
    ASSERT_NE(end, std::string::npos) << run.out;
    // The number stands at the start of the line that holds the phrase. The search goes back to
    // the newline before it, and stoi stops at the space behind the digits.
    const int calls = std::stoi(run.out.substr(run.out.rfind('\n', end) + 1));
    EXPECT_GT(calls, 100);
    // Then each call by name with its uses, which add up to the total.
    std::istringstream byName(run.out.substr(end + total.size()));
    std::string name;
    uint64_t uses = 0;
    uint64_t sum = 0;
    uint64_t sends = 0;
    // Reads pairs of name and count and ends at the first text that is not such a pair. The colon
    // stays part of the name, hence "Send:".
    while (byName >> name >> uses) {
        sum += uses;
        sends = name == "Send:" ? uses : sends;
    }
    EXPECT_EQ(sum, static_cast<uint64_t>(calls)) << run.out;
    ASSERT_GT(sends, 0u) << run.out;
    // A bare number counts all calls of the object, while a name with # counts the uses of that
    // call alone. With 500 calls in total, 501 is never reached and the run must complete.
    for (const std::string& past :
         {std::to_string(calls + 1), "Send#" + std::to_string(sends + 1)}) {
        EXPECT_EQ(RunSimulator("past_the_last", {"--fail-call", past}).exitCode, 0)
            << "no call is failed past the last one: " << past;
    }
}

}  // namespace
