// quadsim --isolate: each loaded object in a child process of its own. Runs match the in-process
// runs byte for byte, several objects run side by side, and a child that dies is contained.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "behavior/stance_drill_module.h"
#include "crash_probe.h"
#include "isolation/object_process.h"
#include "leak_checks.h"
#include "motion_figures.h"
#include "simulator_run.h"
#include "wire/connection_records.h"

namespace {

using isolation_test::NoChildLeft;
using isolation_test::OpenDescriptors;

using simulator_test::RunSimulator;
using simulator_test::SimulatorRun;
namespace motion = test_support::motion;
constexpr std::size_t kLastFrame = motion::kFramesPerVector - 1;

// A subject and an observer joined by a comma, the form --connect takes.
const char* const kRecorderPair =
    "StanceDrill.Move.VCommandVectorData.S,JointRecorder.Commands.VCommandVectorData.O";
const char* const kProbePair =
    "StanceDrill.Move.VCommandVectorData.S,CrashProbe.Commands.VCommandVectorData.O";

TEST(IsolationTest, IsolatedRunsAreByteIdenticalToInProcessRuns) {
    // The defaults, then other angles with another frame length, then two starts with a set heap
    // size and an extra connection.
    const std::vector<std::vector<std::string>> settings = {
        {},
        {"--initial-angles", "10,20,30,10,20,30,-10,20,30,-10,20,30", "--frame-ms", "4"},
        {"--starts", "2", "--heap-bytes", "65536", "--connect",
         "StanceDrill.Move.VCommandVectorData.S,StanceDrill.DummyObserver.DoNotConnect.O"},
    };
    for (const auto& words : settings) {
        const SimulatorRun inProcess = RunSimulator("in_process", words);
        // The second run gets the same words plus --isolate, so a difference in the output can
        // only come from the isolation.
        std::vector<std::string> isolatedWords = words;
        isolatedWords.push_back("--isolate");
        const SimulatorRun isolated = RunSimulator("isolated", isolatedWords);
        EXPECT_EQ(isolated.exitCode, inProcess.exitCode) << isolated.err;
        // Two empty traces would compare equal, so the run must have produced something first.
        ASSERT_FALSE(inProcess.trace.empty());
        // The number of words tells the settings apart in a failure message: 0, 4 or 6.
        EXPECT_EQ(isolated.traceText, inProcess.traceText) << words.size();
        EXPECT_EQ(isolated.captureText, inProcess.captureText) << words.size();
    }
    EXPECT_TRUE(NoChildLeft());
}

// A radian is 180 / pi degrees, so 1000000 microradians give "57.2958". The recorder's file is
// compared as text, which makes the four decimals part of what is checked.
std::string Degrees(int64_t microRadians) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f",
                  static_cast<double>(microRadians) * (180.0 / 3.14159265358979323846 / 1e6));
    return text;
}

// [recorder-test]
TEST(IsolationTest, StanceDrillAndJointRecorderRunTogetherAndTheRecordMatchesTheTrace) {
    const SimulatorRun run = RunSimulator(
        "recorder",
        {"--isolate", "--objects", "StanceDrill,JointRecorder", "--connect", kRecorderPair});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.trace.size(), motion::kFrames) << "the motion still plays every vector";
    ASSERT_TRUE(run.sandbox.contains("joint_recorder.csv"));
    std::istringstream record(run.sandbox.at("joint_recorder.csv"));
    std::string line;
    std::getline(record, line);
    EXPECT_EQ(line.substr(0, 27), "vector,j0_first,j0_last,j1_");
    std::size_t vector = 0;
    for (; std::getline(record, line); ++vector) {
        std::string expected = std::to_string(vector);
        for (std::size_t j = 0; j < motion::kJoints; ++j) {
            expected.append(",").append(Degrees(run.Angle(vector, 0, j)));
            expected.append(",").append(Degrees(run.Angle(vector, kLastFrame, j)));
        }
        EXPECT_EQ(line, expected) << "vector " << vector;
    }
    EXPECT_EQ(vector, motion::kVectors);
    EXPECT_TRUE(NoChildLeft());
}
// [recorder-test]

// Walks the capture: every token the subject hands an observer comes back from that observer
// exactly once, after it was handed out and before it is handed out again.
TEST(IsolationTest, WithTheRecorderConnectedEveryObserverTokenComesBackExactlyOnce) {
    const SimulatorRun run = RunSimulator(
        "tokens",
        {"--isolate", "--objects", "StanceDrill,JointRecorder", "--connect", kRecorderPair});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const int64_t subject = run.IdOf("StanceDrill");
    struct Tokens {
        std::set<int32_t> outstanding;
        std::size_t handed = 0, returned = 0;
    };
    std::map<int64_t, Tokens> observers = {{run.IdOf("VVirtualRobot"), {}},
                                           {run.IdOf("JointRecorder"), {}}};
    for (const test_support::CaptureLine& line : run.capture) {
        if (line.event != "send" || line.data.size() < 4) {
            continue;
        }
        const int32_t type = line.Word(0);
        if (type == host::wire::kTypeNotifyBatch && line.from == subject &&
            observers.contains(line.to)) {
            const auto batch = host::wire::Read<host::wire::NotifyBatch>(line.data);
            Tokens& tokens = observers.at(line.to);
            for (int16_t i = 0; i < batch.count; ++i) {
                EXPECT_TRUE(tokens.outstanding.insert(batch.entries[i].token).second)
                    << "token " << batch.entries[i].token << " handed out twice, seq " << line.seq;
                ++tokens.handed;
            }
        } else if (type == host::wire::kTypeReadyReport && line.to == subject &&
                   observers.contains(line.from)) {
            const auto report = host::wire::Read<host::wire::ReadyReport>(line.data);
            Tokens& tokens = observers.at(line.from);
            for (int32_t i = 0; i < report.count; ++i) {
                EXPECT_EQ(tokens.outstanding.erase(report.tokens[i]), 1u)
                    << "token " << report.tokens[i] << " returned but not held, seq " << line.seq;
                ++tokens.returned;
            }
        }
    }
    for (const auto& [observer, tokens] : observers) {
        EXPECT_EQ(tokens.handed, motion::kVectors)
            << "observer " << observer << ": one token per vector";
        EXPECT_EQ(tokens.returned, tokens.handed) << "observer " << observer;
        EXPECT_TRUE(tokens.outstanding.empty()) << "observer " << observer << " kept tokens";
    }
}

// Three connections asked for in one pass: StanceDrill's observer waits for the probe's subject,
// and meanwhile the recorder and the effector wait for StanceDrill's subject. On one stack their
// waits would sit above StanceDrill's, whose answer they need, and fail; isolated, StanceDrill
// resumes once the probe has answered, and all three connect.
TEST(IsolationTest, ConnectionsThatWaitForEachOtherInOnePassAllComplete) {
    host::modules::ModuleRegistry registry = host::modules::ModuleRegistry::BuiltIn();
    registry.Add(crash_probe::CrashProbeModule());
    crash_probe::CurrentPlan() = {};
    const std::string toProbe =
        std::string(crash_probe::kSubjectName) + ",StanceDrill.DummyObserver.DoNotConnect.O";
    const SimulatorRun run =
        RunSimulator("one_pass",
                     {"--isolate", "--objects", "StanceDrill,JointRecorder,CrashProbe", "--connect",
                      kRecorderPair, "--connect", toProbe.c_str()},
                     &registry);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.logText;
    EXPECT_EQ(run.trace.size(), motion::kFrames) << "the effector connected";
    EXPECT_EQ(run.logText.find("failed"), std::string::npos) << run.logText;
    ASSERT_TRUE(run.sandbox.contains("joint_recorder.csv")) << "the recorder connected";
    EXPECT_EQ(std::count(run.sandbox.at("joint_recorder.csv").begin(),
                         run.sandbox.at("joint_recorder.csv").end(), '\n'),
              static_cast<std::ptrdiff_t>(1 + motion::kVectors));
    EXPECT_TRUE(NoChildLeft());
}

// Bad settings have an exit code of their own, apart from the one for a run that fails, and the
// message must name the cause.
TEST(IsolationTest, SeveralObjectsNeedIsolationAndKnownModules) {
    const SimulatorRun together =
        RunSimulator("together", {"--objects", "StanceDrill,JointRecorder"});
    EXPECT_EQ(together.exitCode, host::sim::kExitBadSettings);
    EXPECT_NE(together.err.find("need --isolate"), std::string::npos) << together.err;
    const SimulatorRun unknown = RunSimulator("unknown", {"--isolate", "--objects", "Nobody"});
    EXPECT_EQ(unknown.exitCode, host::sim::kExitBadSettings);
    EXPECT_NE(unknown.err.find("no object module named 'Nobody'"), std::string::npos)
        << unknown.err;
}

TEST(IsolationTest, ACrashingObjectIsReportedCleanedUpAndEndsTheRunNonZero) {
    using crash_probe::Fault;
    using crash_probe::Where;
    struct Case {
        const char* what;
        crash_probe::Plan plan;
        const char* report;
    };
    // Unless the probe dies in its initialise event, which ends the run, StanceDrill plays its
    // whole motion whichever way the probe, one of its observers, dies.
    const Case cases[] = {
        {"null write at start", {Fault::NullWrite, Where::Prologue, 0}, "killed by signal 11"},
        {"abort at start", {Fault::Abort, Where::Prologue, 0}, "killed by signal 6"},
        {"exit inside a Call", {Fault::Exit, Where::Init, 0}, "exited with status 3"},
        {"null write inside a Call", {Fault::NullWrite, Where::Init, 0}, "killed by signal 11"},
        {"abort mid-motion", {Fault::Abort, Where::Vector, 10}, "killed by signal 6"},
        {"exit mid-motion", {Fault::Exit, Where::Vector, 3}, "exited with status 3"},
        {"null write mid-motion", {Fault::NullWrite, Where::Vector, 20}, "killed by signal 11"},
        {"silent inside a Call", {Fault::Hang, Where::Init, 0}, "stopped answering for 200 ms"},
    };
    host::modules::ModuleRegistry registry = host::modules::ModuleRegistry::BuiltIn();
    registry.Add(crash_probe::CrashProbeModule());
    const std::size_t descriptors = OpenDescriptors();
    for (const Case& c : cases) {
        crash_probe::CurrentPlan() = c.plan;
        const SimulatorRun run =
            RunSimulator("crash",
                         {"--isolate", "--objects", "StanceDrill,CrashProbe", "--connect",
                          kProbePair, "--child-timeout-ms", "200"},
                         &registry);
        EXPECT_EQ(run.exitCode, host::sim::kExitFailed) << c.what;
        const std::string said = run.out + run.err;
        EXPECT_NE(said.find(std::string("CrashProbe: ") + c.report), std::string::npos)
            << c.what << ": " << said;
        EXPECT_NE(run.logText.find("kernel: object " + std::to_string(run.IdOf("CrashProbe")) +
                                   " (CrashProbe) died: "),
                  std::string::npos)
            << c.what << ": " << run.logText;
        if (c.plan.where != Where::Init) {
            EXPECT_EQ(run.trace.size(), motion::kFrames) << c.what << ": the motion stopped";
        }
        EXPECT_TRUE(NoChildLeft()) << c.what;
        EXPECT_EQ(OpenDescriptors(), descriptors) << c.what << ": a region or socket leaked";
    }
    crash_probe::CurrentPlan() = {};
}

// The probe fills the kernel's queue just before it reports ready at its sixth vector, so its
// report is refused: it is taken off StanceDrill, which would otherwise wait for its tokens for
// good, and the motion goes on for the effector.
TEST(IsolationTest, AnObserverWhoseReadyReportIsRefusedUnderLoadIsTakenOffItsSubject) {
    host::modules::ModuleRegistry registry = host::modules::ModuleRegistry::BuiltIn();
    registry.Add(crash_probe::CrashProbeModule());
    crash_probe::CurrentPlan() = {crash_probe::Fault::Flood, crash_probe::Where::Vector, 5};
    const SimulatorRun run = RunSimulator(
        "flood", {"--isolate", "--objects", "StanceDrill,CrashProbe", "--connect", kProbePair},
        &registry);
    crash_probe::CurrentPlan() = {};
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string line = "observer at object " + std::to_string(run.IdOf("CrashProbe")) +
                             " (CrashProbe) taken off the subject at object " +
                             std::to_string(run.IdOf("StanceDrill")) +
                             " (StanceDrill): its ready report was refused, the kernel's queue "
                             "is full";
    EXPECT_NE(run.logText.find(line), std::string::npos) << run.logText;
    EXPECT_EQ(run.trace.size(), motion::kFrames) << "the motion stopped";
}

TEST(IsolationTest, AChildDiesWithTheKernelsProcess) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t kernelProcess = fork();
    if (kernelProcess == 0) {
        std::string error;
        auto child = host::isolation::ObjectProcess::Spawn(StanceDrillModule(), 1000, &error);
        // 0 stands for a failed start. It is sent all the same, so the test stops at the check for
        // a positive pid and does not go on to watch a process that never existed.
        const pid_t pid = child ? child->Pid() : 0;
        [[maybe_unused]] const auto written = write(pipeEnds[1], &pid, sizeof pid);
        _exit(0);  // gone without cleaning up: only the death signal can end the child
    }
    pid_t child = 0;
    // Waits until the middle process has written the pid, which happens only after Spawn has
    // returned.
    ASSERT_EQ(read(pipeEnds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    // Once this returns, the middle process is certainly dead, so the wait below measures only how
    // long its child takes to follow.
    waitpid(kernelProcess, nullptr, 0);
    ASSERT_GT(child, 0);
    // The object's process is not a child of the test, so waitpid cannot ask about it. The third
    // field of its stat file is the state: Z is a process that has ended but was not reaped, X is
    // a dead one, and a file that cannot be read means it is gone.
    const auto gone = [child] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z" || state == "X";
    };
    // The death signal takes effect a little after the parent's exit, so the state is polled every
    // 5 ms for at most five seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gone() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone()) << "child " << child << " outlived the kernel's process";
}

}  // namespace
