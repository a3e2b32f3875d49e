// The frames of a whole step against the encoding of each frame on its own: the step's unchecked
// loop and its checked one must give the same frames for every pair of ends, near and beyond the
// bound where the loop changes and where int32 ends, NaN and infinity included.
#include "behavior/step_frames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <ostream>

#include "behavior/angle_encoding.h"

namespace {

using namespace stance;

constexpr std::size_t kBlockBytes = kFramesPerStep * 8;
constexpr unsigned char kUntouched = 0xa5;

struct Ends {
    double start, end;
};
void PrintTo(const Ends& ends, std::ostream* out) {
    *out << ends.start << " to " << ends.end;
}

class StepFramesTest : public testing::TestWithParam<Ends> {
  protected:
    StepFramesTest() {
        std::memset(frames_, kUntouched, sizeof frames_);
        for (int32_t j = 0; j < kJointCount; ++j) {
            blocks_[j] = frames_[j];
            // The other joints take an ordinary step, so that one joint's ends decide the loop.
            start_[j] = 10.0 * j - 60.0;
            end_[j] = start_[j] + 2.5;
        }
    }

    void Write() {
        WriteStepFrames([&](int32_t joint) { return blocks_[joint]; }, start_, end_);
    }
    int32_t Frame(int32_t joint, int32_t frame) const {
        int32_t value;
        std::memcpy(&value, frames_[joint] + frame * 8, sizeof value);
        return value;
    }
    void ExpectEveryFrameEncoded(int32_t joint) const {
        for (int32_t i = 0; i < kFramesPerStep; ++i) {
            EXPECT_EQ(Frame(joint, i),
                      EncodeFrameAngle(FrameDegrees(start_[joint], end_[joint], i)))
                << "joint " << joint << ", frame " << i;
            for (std::size_t k = 4; k < 8; ++k) {
                EXPECT_EQ(frames_[joint][i * 8 + k], kUntouched)
                    << "the second word is not written";
            }
        }
    }

    unsigned char frames_[kJointCount][kBlockBytes];
    unsigned char* blocks_[kJointCount];
    double start_[kJointCount];
    double end_[kJointCount];
};

TEST_P(StepFramesTest, EveryFrameIsTheEncodingOfItsAngle) {
    for (const int32_t joint : {0, 7, 11}) {
        start_[joint] = GetParam().start;
        end_[joint] = GetParam().end;
        Write();
        for (int32_t j = 0; j < kJointCount; ++j) {
            ExpectEveryFrameEncoded(j);
        }
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The largest angle a frame holds: INT32_MAX micro-radians in degrees.
const double kInt32Degrees = DegreesOfReading(INT32_MAX);

INSTANTIATE_TEST_SUITE_P(
    Ends, StepFramesTest,
    testing::Values(Ends{120.0, 120.0 - 61.0 / 24.0}, Ends{30.0, 30.0}, Ends{-0.0, 0.0},
                    Ends{-30.0, 1e-300}, Ends{10000.0, -10000.0}, Ends{-10000.0, 10000.0},
                    Ends{10000.000000000002, 0.0}, Ends{0.0, -10000.000000000002},
                    Ends{kInt32Degrees, kInt32Degrees}, Ends{-kInt32Degrees, kInt32Degrees},
                    Ends{0.0, 1e6}, Ends{-1e12, 1e12}, Ends{kNaN, 0.0}, Ends{0.0, kNaN},
                    Ends{kInf, kInf}, Ends{-kInf, 0.0}, Ends{0.0, kInf}));

TEST_F(StepFramesTest, AJointWithoutABlockIsSkippedOnEitherLoop) {
    blocks_[4] = nullptr;
    for (const double end : {12.0, kNaN}) {
        end_[9] = end;
        Write();
        for (const unsigned char byte : frames_[4]) {
            ASSERT_EQ(byte, kUntouched);
        }
        ExpectEveryFrameEncoded(3);
        ExpectEveryFrameEncoded(9);
    }
}

}  // namespace
