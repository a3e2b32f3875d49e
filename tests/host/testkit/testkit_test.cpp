// The test kit: the host booted in this process, a motion run whole or stepped message by message
// and tick by tick, and what either way wrote read back.
#include "quadsim/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "motion_figures.h"

namespace {

namespace motion = test_support::motion;
using quadsim::testkit::Delivered;
using quadsim::testkit::RunResult;
using quadsim::testkit::Session;
using quadsim::testkit::Simulation;

// [stepping]
// Delivers and moves the clock until no timer is left; every message delivered, in order.
std::vector<Delivered> StepUntilIdle(Session& session) {
    std::vector<Delivered> delivered;
    do {
        while (std::optional<Delivered> one = session.Step()) {
            delivered.push_back(*one);
        }
    } while (session.AdvanceClock());
    return delivered;
}

// The run quadsim makes, one phase after the other, each driven by hand.
RunResult SteppedRun(const Simulation& simulation, std::vector<Delivered>* delivered = nullptr) {
    Session session = simulation.Boot();
    EXPECT_TRUE(session.Booted()) << session.Refusal();
    std::vector<Delivered> all;
    auto phase = [&](auto&& begin) {
        begin();
        const std::vector<Delivered> some = StepUntilIdle(session);
        all.insert(all.end(), some.begin(), some.end());
    };
    phase([&] { EXPECT_TRUE(session.Init()); });
    phase([&] { session.MakeConnections(); });
    phase([&] { EXPECT_TRUE(session.Start()); });
    phase([&] { EXPECT_TRUE(session.Stop()); });
    phase([&] { EXPECT_TRUE(session.Destroy()); });
    if (delivered != nullptr) {
        *delivered = all;
    }
    return session.Finish();
}
// [stepping]

// StanceDrill alone in process; isolated, beside an observer that writes into the sandbox.
Simulation InProcess() {
    return std::move(Simulation().Objects({"StanceDrill"}));
}
Simulation Isolated() {
    return std::move(Simulation()
                         .Objects({"StanceDrill", "JointRecorder"})
                         .Isolate()
                         .Connect("StanceDrill.Move.VCommandVectorData.S",
                                  "JointRecorder.Commands.VCommandVectorData.O"));
}

TEST(TestKitTest, SteppingThroughTheMotionWritesWhatTheWholeRunWrites) {
    for (const auto& [name, simulation] :
         {std::pair{"in process", InProcess()}, std::pair{"isolated", Isolated()}}) {
        SCOPED_TRACE(name);
        const RunResult whole = simulation.Run();
        ASSERT_EQ(whole.exitStatus, 0) << whole.err;
        std::vector<Delivered> delivered;
        const RunResult stepped = SteppedRun(simulation, &delivered);
        EXPECT_EQ(stepped.exitStatus, 0) << stepped.err;
        EXPECT_EQ(stepped.trace, whole.trace);
        EXPECT_EQ(stepped.Frames(), motion::kFrames);
        EXPECT_EQ(stepped.Vectors(), motion::kVectors);
        EXPECT_EQ(stepped.capture, whole.capture);
        EXPECT_EQ(stepped.decoded, whole.decoded);
        EXPECT_EQ(stepped.log, whole.log);
        EXPECT_EQ(stepped.sandbox, whole.sandbox);
        EXPECT_FALSE(delivered.empty());
    }
    EXPECT_TRUE(Isolated().Run().sandbox.contains("joint_recorder.csv"));
}

// One Step is one message: the oldest pending, named by its capture line, decoded; nothing else
// is delivered with it.
TEST(TestKitTest, AStepDeliversExactlyTheOldestPendingMessageAndNamesIt) {
    Session session = InProcess().Boot();
    ASSERT_TRUE(session.Booted()) << session.Refusal();
    ASSERT_TRUE(session.Init());
    EXPECT_FALSE(session.Step()) << "the drill's initialisation leaves nothing pending";
    session.MakeConnections();
    ASSERT_TRUE(session.HasPending());
    std::vector<Delivered> delivered{*session.Step()};
    EXPECT_TRUE(session.HasPending()) << "the rest of the connection's exchange waits";
    while (std::optional<Delivered> one = session.Step()) {
        delivered.push_back(*one);
    }
    ASSERT_GE(delivered.size(), 3u);
    const std::vector<std::string> decoded = session.Decoded();
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        const Delivered& one = delivered[i];
        SCOPED_TRACE(one.line);
        EXPECT_TRUE(one.line.starts_with("#" + std::to_string(one.seq) + " " +
                                         std::to_string(one.timeMs) + "ms "));
        EXPECT_NE(std::find(decoded.begin(), decoded.end(), one.line), decoded.end());
        if (i > 0) {
            EXPECT_GT(one.seq, delivered[i - 1].seq) << "oldest first";
        }
    }
    EXPECT_TRUE(delivered.front().line.find(" send_for_reply VServiceManager -> VVirtualRobot") !=
                std::string::npos);
    EXPECT_FALSE(session.AdvanceClock()) << "before the motion starts no timer runs";
}

// The clock moves only when asked, one timer at a time, and a tick delivers nothing.
TEST(TestKitTest, AdvancingTheClockFiresOneTimerAndDeliversNothing) {
    Session session = InProcess().Boot();
    ASSERT_TRUE(session.Booted()) << session.Refusal();
    ASSERT_TRUE(session.Init());
    session.MakeConnections();
    while (session.Step()) {
    }
    ASSERT_TRUE(session.Start());
    while (session.Step()) {
    }
    EXPECT_EQ(session.NowMs(), 0u) << "stepping alone never moves the clock";
    uint64_t ticks = 0;
    while (session.FramesPlayed() < motion::kFrames) {
        const std::size_t played = session.FramesPlayed();
        const std::size_t lines = session.Decoded().size();
        const std::optional<uint64_t> firedAt = session.AdvanceClock();
        ASSERT_TRUE(firedAt) << "the motion still has frames to play";
        EXPECT_EQ(*firedAt, session.NowMs());
        EXPECT_LE(session.FramesPlayed(), played + 1) << "at most one frame per tick";
        if (session.HasPending()) {
            // What the tick sent is in the capture but waits for a step.
            EXPECT_GT(session.Decoded().size(), lines);
        }
        if (const std::optional<Delivered> first = session.Step()) {
            EXPECT_EQ(first->timeMs, *firedAt) << "sent by the tick";
        }
        while (session.Step()) {
        }
        ++ticks;
    }
    EXPECT_GE(ticks, motion::kFrames);
    EXPECT_EQ(session.NowMs() % 8, 0u) << "frames play on the frame period";
    EXPECT_TRUE(session.Stop());
    EXPECT_TRUE(session.Settle());
    EXPECT_TRUE(session.Idle());
}

// Whatever quadsim refuses, the kit refuses with quadsim's own line; nothing is booted.
TEST(TestKitTest, RefusedSettingsAndObjectsBootNothing) {
    const struct {
        const char* name;
        Simulation simulation;
        const char* says;
    } cases[] = {
        {"unknown module", std::move(Simulation().Objects({"NoSuchObject"})), "NoSuchObject"},
        {"missing object file", std::move(Simulation().Objects({"./no/such/file.so"})),
         "no/such/file.so"},
        {"two objects in process",
         std::move(Simulation().Objects({"StanceDrill", "JointRecorder"})), "--isolate"},
        {"unknown setting", std::move(Simulation().Setting("--no-such-setting")),
         "--no-such-setting"},
    };
    for (const auto& [name, simulation, says] : cases) {
        SCOPED_TRACE(name);
        Session session = simulation.Boot();
        EXPECT_FALSE(session.Booted());
        EXPECT_NE(session.Refusal().find(says), std::string::npos) << session.Refusal();
        EXPECT_FALSE(session.Step());
        const RunResult run = simulation.Run();
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find(session.Refusal()), std::string::npos) << run.err;
        EXPECT_TRUE(run.capture.empty());
    }
}

}  // namespace
