// What stays after an isolated object dies mid-run: nobody addresses it again (the kernel enters no
// process that is gone, the service manager sends nothing to an object it retired, a later cycle
// starts only the living), it is reported once, and the others play the motion to its end.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "crash_probe.h"
#include "motion_figures.h"
#include "simulator_run.h"

namespace {

using crash_probe::Fault;
using crash_probe::Where;

TEST(AfterCrashTest, NobodyAddressesADeadObjectAndTheOthersPlayOn) {
    const struct {
        const char* what;
        crash_probe::Plan plan;
    } cases[] = {
        {"exit at vector 3", {Fault::Exit, Where::Vector, 3}},
        {"null write at vector 20", {Fault::NullWrite, Where::Vector, 20}},
        {"silent at vector 5", {Fault::Hang, Where::Vector, 5}},
    };
    host::modules::ModuleRegistry registry = host::modules::ModuleRegistry::BuiltIn();
    registry.Add(crash_probe::CrashProbeModule());
    for (const auto& c : cases) {
        crash_probe::CurrentPlan() = c.plan;
        const simulator_test::SimulatorRun run = simulator_test::RunSimulator(
            "after_crash",
            {"--isolate", "--objects", "StanceDrill,CrashProbe", "--starts", "2", "--connect",
             "StanceDrill.Move.VCommandVectorData.S,CrashProbe.Commands.VCommandVectorData.O",
             "--child-timeout-ms", "200"},
            &registry);
        crash_probe::CurrentPlan() = {};
        EXPECT_EQ(run.exitCode, host::sim::kExitFailed) << c.what;
        const int64_t probe = run.IdOf("CrashProbe");
        ASSERT_GT(probe, 0) << c.what;
        // The notify it died in is the last message that reached it, and it sends nothing after.
        std::size_t notifies = 0;
        bool dead = false;
        for (const test_support::CaptureLine& line : run.capture) {
            if (line.event == "object" || (line.from != probe && line.to != probe)) {
                continue;
            }
            EXPECT_FALSE(dead) << c.what << ": seq " << line.seq << " " << line.event << " "
                               << line.from << " -> " << line.to << " after the death";
            if (line.event == "send" && line.to == probe && line.sel == 5 &&
                ++notifies == c.plan.vector + 1) {
                dead = true;
            }
        }
        EXPECT_TRUE(dead) << c.what;
        // One line of the log is about it: its death. No refusal of a message to it, no entry of it
        // that "returned without ExitFromEntry".
        const std::string described = "object " + std::to_string(probe) + " (CrashProbe)";
        std::istringstream log(run.logText);
        std::vector<std::string> about;
        for (std::string line; std::getline(log, line);) {
            if (line.find(described) != std::string::npos) {
                about.push_back(line);
            }
        }
        ASSERT_EQ(about.size(), 1u) << c.what << ": " << run.logText;
        EXPECT_NE(about[0].find(described + " died: "), std::string::npos) << about[0];
        EXPECT_EQ(run.trace.size(), 2 * test_support::motion::kFrames) << c.what << ": " << run.out;
    }
}

}  // namespace
