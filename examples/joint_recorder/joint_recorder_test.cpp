// JointRecorder beside StanceDrill, run by the test kit: one summary line per command vector.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "quadsim/testkit.h"

namespace {

// [test]
TEST(JointRecorderTest, RecordsEveryVectorOfStanceDrillsMotion) {
    const quadsim::testkit::RunResult run =
        quadsim::testkit::Simulation()
            .Objects({"StanceDrill", JOINT_RECORDER_OBJECT_FILE})
            .Isolate()
            .Connect("StanceDrill.Move.VCommandVectorData.S",
                     "JointRecorder.Commands.VCommandVectorData.O")
            .Run();
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Stops the test here when the file is missing, since `at` on the next line would throw. The
    // sandbox lists the file without the leading slash of kFileName.
    ASSERT_TRUE(run.sandbox.contains("joint_recorder.csv"));
    std::istringstream record(run.sandbox.at("joint_recorder.csv"));
    std::size_t lines = 0;
    for (std::string line; std::getline(record, line);) {
        ++lines;
    }
    // A run of 160 frames, at 16 to a vector, gives 10 vectors and so 11 lines with the header;
    // the integer division drops any remainder.
    EXPECT_EQ(lines, 1u + run.Frames() / 16u) << "a header and one line per vector";
    EXPECT_FALSE(run.DecodedWith("-> JointRecorder.NotifyEntry").empty());
}
// [test]

}  // namespace
