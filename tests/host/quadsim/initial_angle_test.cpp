// Initial joint angles given in degrees reach the joints as micro-radian readings, and the first
// vector the behavior sends holds those readings turned into degrees and encoded again. Both
// conversions are one double operation at a time, in this order:
//   reading = trunc(((degrees * pi) / 180) * 1e6), degrees = ((reading / 1e6) * 180) / pi.
// Other algebraically equal orders change most of the frames below by one micro-radian.
#include <gtest/gtest.h>

#include <string>

#include "simulator_run.h"

namespace {

TEST(InitialAngleTest, TheFirstFramesHoldTheInitialAnglesConvertedInTheFixedOrder) {
    const struct {
        const char* degrees;
        int64_t reading, frame;
    } golden[12] = {
        {"-169.794908", -2963480, -2963480}, {"-176.09024", -3073354, -3073353},
        {"-81.34267", -1419697, -1419696},   {"58.075591", 1013610, 1013609},
        {"-158.823242", -2771988, -2771987}, {"-153.140532", -2672806, -2672805},
        {"67.300381", 1174613, 1174612},     {"3.21333", 56083, 56082},
        {"-9.154556", -159777, -159777},     {"171.469357", 2992704, 2992703},
        {"-139.020336", -2426362, -2426361}, {"180", 3141592, 3141592},
    };
    std::string angles;
    for (const auto& row : golden) {
        // Appended: `"," + std::string` is an overlapping copy to GCC 12 at -O3 (-Wrestrict).
        angles.append(angles.empty() ? "" : ",").append(row.degrees);
    }
    const simulator_test::SimulatorRun run =
        simulator_test::RunSimulator("initial_angles", {"--initial-angles", angles});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_GE(run.trace.size(), 16u);
    for (std::size_t j = 0; j < 12; ++j) {
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(run.Angle(0, i, j), golden[j].frame)
                << golden[j].degrees << " degrees read as " << golden[j].reading << ", frame " << i;
        }
    }
}

}  // namespace
