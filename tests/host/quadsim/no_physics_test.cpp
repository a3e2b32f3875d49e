// A build without MuJoCo (the cross build): --physics says so and the run stops.
#include <gtest/gtest.h>

#include "simulator_run.h"

namespace {

TEST(NoPhysicsTest, PhysicsSaysItIsMissingAndStops) {
    const auto run = simulator_test::RunSimulator("no_physics", {"--physics"});
    EXPECT_EQ(run.exitCode, host::sim::kExitFailed);
    EXPECT_NE(run.err.find("--physics is not available: this build has no MuJoCo"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.traceText.empty());
}

}  // namespace
