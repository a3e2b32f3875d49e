// The angle arithmetic to the micro-radian: postures in frame units and the frames of one step.
#include "behavior/angle_encoding.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <vector>

#include "behavior/stance_postures.h"

namespace {

using namespace stance;

TEST(AngleEncodingTest, PosturesInFrameUnits) {
    // Posture A's joint 2 is 30 degrees: 30 * pi / 180 * 1e6 = 523598.77, cut to 523598 where
    // rounding would give 523599.
    const std::vector<int32_t> a = {2094395,  1570796, 523598, 2094395,  1570796, 523598,
                                    -2094395, 1221730, 523598, -2094395, 1221730, 523598};
    const std::vector<int32_t> b = {1029744,  0,     523598,  1029744,  0,     523598,
                                    -2076941, 69813, 2129301, -2076941, 69813, 2129301};
    for (int32_t j = 0; j < kJointCount; ++j) {
        EXPECT_EQ(EncodeFrameAngle(kPostureA[j]), a[j]) << "joint " << j;
        EXPECT_EQ(EncodeFrameAngle(kPostureB[j]), b[j]) << "joint " << j;
    }
}

TEST(AngleEncodingTest, FramesOfAStepStartEachSubStepAndNeverReachTheEnd) {
    const double start = kPostureA[0];
    const double end = start + (kPostureB[0] - kPostureA[0]) / kStepDivisor;
    const std::vector<int32_t> expected = {2094395, 2091622, 2088850, 2086077, 2083304, 2080532,
                                           2077759, 2074987, 2072214, 2069442, 2066669, 2063897,
                                           2061124, 2058352, 2055579, 2052807};
    // Frames fall by about 2772.5, a sixteenth of the step's 61/24 degrees. The last, 2052807,
    // lies one sub-step before the end at 2050034, which is left for the next step to start with,
    // so no angle is sent twice.
    for (int32_t i = 0; i < kFramesPerStep; ++i) {
        EXPECT_EQ(EncodeFrameAngle(FrameDegrees(start, end, i)), expected[i]) << "frame " << i;
    }
}

TEST(AngleEncodingTest, ReadingsToDegreesAndOutOfRangeValuesSaturate) {
    EXPECT_EQ(DegreesOfReading(0), 0.0);
    EXPECT_DOUBLE_EQ(DegreesOfReading(-1570796), -89.99998127603168);
    // The exact value is -523598.77; rounding down would give -523599.
    EXPECT_EQ(EncodeFrameAngle(-30.0), -523598) << "truncation is toward zero";
    EXPECT_EQ(EncodeFrameAngle(1e12), INT32_MAX);
    EXPECT_EQ(EncodeFrameAngle(-1e12), INT32_MIN);
}

// The frame loop converts unchecked once both ends of a step pass this: exactly the values whose
// truncation is an int32.
TEST(AngleEncodingTest, FitsInt32IsExactlyWhereTruncationGivesAnInt32) {
    // The fraction is cut off first, so values up to just below 2147483648 and down to just above
    // -2147483649 still fit.
    EXPECT_TRUE(FitsInt32(2147483647.9));
    EXPECT_TRUE(FitsInt32(-2147483648.9));
    EXPECT_FALSE(FitsInt32(2147483648.0));
    EXPECT_FALSE(FitsInt32(-2147483649.0));
    // Comparisons with NaN are false, so a check that only rejects values too large or too small
    // would let it through.
    EXPECT_FALSE(FitsInt32(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(FitsInt32(std::numeric_limits<double>::infinity()));
}

}  // namespace
