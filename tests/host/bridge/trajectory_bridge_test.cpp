// The bridge object with the real service manager and effector in one kernel: connected by the
// service manager like any subject, it plays a taken trajectory from where the joints stand as
// whole command vectors, waits while the effector has frames to play, and refuses what it cannot
// take with one log line and nothing played.
#include "bridge/trajectory_bridge.h"

#include <gtest/gtest.h>

#include <sstream>

#include "kernel/kernel.h"
#include "sysobjects/system_objects.h"

namespace {

using host::bridge::CheckTrajectory;
using host::bridge::FrameAngles;
using host::bridge::JointTrajectory;
using host::bridge::TrajectoryBridge;
using host::bridge::TrajectoryFrames;
using host::bridge::TrajectoryPlan;

// Both the system objects and the bridge get this period, so frame i of a trajectory stands for
// time (i + 1) * 8 ms in the counts below.
constexpr uint64_t kPeriodMs = 8;

// One point for two joints, its time split into whole seconds and a rest in nanoseconds: 300 ms
// becomes 0 s and 300000000 ns.
JointTrajectory TwoKnees(int64_t ms, double first, double second) {
    return {{"front_left_knee", "hind_right_knee"},
            {{{first, second}, ms / 1000, static_cast<uint32_t>(ms % 1000) * 1000000}}};
}

// The search resumes one character after each hit, so overlapping hits count too.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The bridge is declared last because its idle callback reads idle_ and the effector, and its
// constructor takes the kernel and the joints; it is also destroyed first, before what it refers
// to. Every test body starts with the connection between effector and bridge already made.
class TrajectoryBridgeTest : public testing::Test {
  protected:
    TrajectoryBridgeTest()
        : objects_(kernel_, log_, kPeriodMs),
          bridge_(
              kernel_, objects_.Robot().Joints(), kPeriodMs,
              {.effectorIdle = [this] { return idle_ && objects_.Effector().QueuedFrames() == 0; },
               .tick = nullptr,
               .keepRunning = nullptr}) {
        kernel_.SetLog(&log_);
        objects_.AddToKernel();
        // Each joint stands at an angle of its own, joint 2 at 2000 and joint 11 at 11000
        // micro-radians, so a frame built from another joint's angle would show.
        for (std::size_t j = 0; j < host::JointBank::kJointCount; ++j) {
            objects_.Robot().Joints()[j].servoOn = true;
            objects_.Robot().Joints()[j].angle = static_cast<int32_t>(j) * 1000;
        }
        EXPECT_NE(bridge_.AddToKernel(), host::kNoObject);
        // Registration comes before MakeConnections, and the run after that lets the connecting
        // messages arrive before a test begins.
        EXPECT_EQ(objects_.ServiceManager().Register(TrajectoryBridge::kServiceName,
                                                     bridge_.ControlEntry()),
                  0);
        objects_.ServiceManager().MakeConnections();
        kernel_.Run();
    }

    // The angles of every frame the effector played.
    std::vector<FrameAngles> Played() {
        std::vector<FrameAngles> angles;
        for (const auto& frame : objects_.Effector().Played()) {
            angles.push_back(frame.angles);
        }
        return angles;
    }

    std::ostringstream log_;
    host::Kernel kernel_;
    host::sysobjects::SystemObjects objects_;
    bool idle_ = true;
    TrajectoryBridge bridge_;
};

TEST_F(TrajectoryBridgeTest, IsConnectedAndPlaysATrajectoryFromWhereTheJointsStandInWholeVectors) {
    ASSERT_TRUE(objects_.Effector().IsConnected());
    FrameAngles start{};
    for (std::size_t j = 0; j < start.size(); ++j) {
        start[j] = static_cast<int32_t>(j) * 1000;
    }
    const JointTrajectory trajectory = TwoKnees(300, 0.5, -0.25);
    ASSERT_TRUE(bridge_.Offer(trajectory));
    kernel_.Run();
    // The expected frames come from the functions that trajectory_test.cpp checks by value; what
    // counts here is that the effector plays exactly these, in order, from the joints' starting
    // angles.
    const auto frames = TrajectoryFrames(std::get<TrajectoryPlan>(CheckTrajectory(trajectory)),
                                         start, kPeriodMs, TrajectoryBridge::kFramesPerVector);
    // 300 / 8 is 37.5, so the 38th frame is the first to reach the point; whole vectors of 16 make
    // that 48, the 3 vectors counted below.
    ASSERT_EQ(frames.size(), 48u);  // 38 frames reach 300 ms
    EXPECT_EQ(Played(), frames);
    EXPECT_EQ(bridge_.VectorsSent(), 3u);
    EXPECT_EQ(objects_.Effector().VectorsReceived(), 3u);
    EXPECT_EQ(objects_.Robot().Joints()[2].angle, 500000);
    EXPECT_EQ(objects_.Robot().Joints()[11].angle, -250000);
    EXPECT_FALSE(bridge_.Busy());
    EXPECT_EQ(Occurrences(log_.str(),
                          "DdsBridge: trajectory of 1 points for 2 joints plays as 3 "
                          "command vectors\n"),
              1u)
        << log_.str();

    // The next one starts where this one ended.
    ASSERT_TRUE(bridge_.Offer(TwoKnees(16, 0.0, 0.0)));
    kernel_.Run();
    ASSERT_EQ(Played().size(), 64u);
    // The second trajectory lasts 16 ms, two periods, so its first frame, at index 48, is halfway
    // to zero from 500000 and -250000. Filling it to 16 frames gives the 64 above.
    EXPECT_EQ(Played()[48][2], 250000);
    EXPECT_EQ(Played()[48][11], -125000);
}

TEST_F(TrajectoryBridgeTest, ATrajectoryWaitsUntilTheEffectorIsIdleThenPlaysWhole) {
    idle_ = false;  // as while a loaded object's motion plays
    ASSERT_TRUE(bridge_.Offer(TwoKnees(100, 0.1, 0.1)));
    // This run ends after 1000 ms of kernel time, 125 periods, through which the bridge must hold
    // the trajectory and stay busy.
    kernel_.Run(kernel_.NowMs() + 1000);
    EXPECT_TRUE(objects_.Effector().Played().empty());
    EXPECT_TRUE(bridge_.Busy());
    idle_ = true;
    kernel_.Run();  // the bridge's own timer notices
    EXPECT_EQ(Played().size(), 16u);
    EXPECT_FALSE(bridge_.Busy());
}

TEST_F(TrajectoryBridgeTest, RefusesWithOneLogLineAndPlaysNothingOfABadOrOneTooManyTrajectory) {
    EXPECT_FALSE(bridge_.Offer(TwoKnees(100, 0.1, 9.0)));
    // While the effector is reported busy nothing leaves the queue, so kMaxWaiting offers fill it
    // and the next is refused for want of room, though its values are good.
    idle_ = false;
    for (std::size_t i = 0; i < TrajectoryBridge::kMaxWaiting; ++i) {
        EXPECT_TRUE(bridge_.Offer(TwoKnees(100, 0.1, 0.1)));
    }
    EXPECT_FALSE(bridge_.Offer(TwoKnees(100, 0.2, 0.2)));
    kernel_.Run(kernel_.NowMs() + 100);
    EXPECT_TRUE(objects_.Effector().Played().empty());
    EXPECT_EQ(bridge_.Refused(), 2u);
    EXPECT_EQ(Occurrences(log_.str(), "DdsBridge: trajectory refused, nothing of it played: "), 2u);
    EXPECT_EQ(Occurrences(log_.str(), "hind_right_knee at 9 rad lies outside its limits"), 1u);
    EXPECT_EQ(Occurrences(log_.str(), "8 trajectories wait to be played already"), 1u);
    idle_ = true;
    kernel_.Run();
    EXPECT_EQ(Played().size(), 16u * TrajectoryBridge::kMaxWaiting) << "the taken ones all play";
    idle_ = false;
    // Taken into the emptied queue and still waiting when Stop comes, so the total stays at 16 * 8
    // = 128 frames once the effector is idle again.
    bridge_.Offer(TwoKnees(100, 0.3, 0.3));
    bridge_.Stop();
    idle_ = true;
    kernel_.Run();
    EXPECT_EQ(Played().size(), 16u * TrajectoryBridge::kMaxWaiting) << "a stop drops what waits";
}

TEST_F(TrajectoryBridgeTest, TakesReadyReportsAndControlMessagesOnlyFromItsObserver) {
    host::CallbackObject stranger;
    const host::ObjectId strangerId = kernel_.AddBuiltin("Stranger", stranger);
    host::wire::ReadyReport forged{};
    forged.type = host::wire::kTypeReadyReport;
    forged.kind = host::wire::kKindReady;
    // The report names the effector's real notify entry, which leaves the sender's id as what
    // gives it away.
    forged.observerNotify = objects_.Effector().NotifyEntry();
    kernel_.Send(strangerId, bridge_.ReadyEntry().objectId, TrajectoryBridge::kReadySelector,
                 &forged, host::wire::ReadyReportSize(0));
    kernel_.Run();
    EXPECT_NE(log_.str().find("DdsBridge: ready entry: message of type 261 and 20 bytes from "
                              "object " +
                              std::to_string(strangerId) + " ignored"),
              std::string::npos)
        << log_.str();
    host::wire::ControlMessage add{};
    add.type = host::wire::kTypeControlMessage;
    add.command = host::wire::kAddObserver;
    add.observerNotify = {strangerId, 9};
    host::wire::ControlReplyMessage reply{};
    ASSERT_EQ(
        kernel_.Call(strangerId, bridge_.ControlEntry().objectId,
                     TrajectoryBridge::kControlSelector, &add, sizeof add, &reply, sizeof reply),
        0);
    // The call itself returned 0; the refusal travels in the reply's status, because the effector
    // became the observer when the fixture connected it.
    EXPECT_EQ(reply.status, 12) << "a second observer";
    ASSERT_TRUE(bridge_.Offer(TwoKnees(100, 0.1, 0.1)));
    kernel_.Run();
    EXPECT_EQ(Played().size(), 16u) << "the effector is served still";
}

}  // namespace
