#include "step_frames.h"

#include <array>
#include <cmath>
#include <cstring>

#include "angle_encoding.h"
#include "platform/command_vector_data.h"

namespace stance {
namespace {

// Ends within this many degrees keep every frame of their step inside int32: a frame is its start
// plus 15/16 of a difference of at most twice the bound, so within 2.875 times the bound, about
// 5 * 10^8 micro-radians. No joint turns that far; a step beyond it (or with NaN or infinity at an
// end) only takes the checked conversion, which gives the same frames wherever they fit.
constexpr double kUncheckedBound = 10000.0;

// The frame numbers as the doubles the frame loops multiply by: loaded as they are, not converted
// from the loop's counter every frame.
constexpr std::array<double, kFramesPerStep> kFrameNumbers = [] {
    std::array<double, kFramesPerStep> numbers{};
    for (int32_t i = 0; i < kFramesPerStep; ++i) {
        numbers[i] = static_cast<double>(i);
    }
    return numbers;
}();

// Asked for every joint without a branch, so the test stays a few instructions a joint.
bool StepWithinUncheckedBound(const double (&start)[kJointCount],
                              const double (&end)[kJointCount]) {
    bool within = true;
    for (int32_t j = 0; j < kJointCount; ++j) {
        within &= (std::fabs(start[j]) <= kUncheckedBound) & (std::fabs(end[j]) <= kUncheckedBound);
    }
    return within;
}

// One joint's frames. Start and end come by value and the block as a pointer of its own: stores
// through it could otherwise alias the arrays they came from, and every frame would load them
// again.
void WriteUncheckedFrames(unsigned char* block, double start, double end) {
    for (int32_t i = 0; i < kFramesPerStep; ++i) {
        const auto value =
            static_cast<int32_t>(MicroRadiansOf(FrameDegrees(start, end, kFrameNumbers[i])));
        std::memcpy(block + i * sizeof(VCommandFrame), &value, sizeof value);
    }
}

void WriteCheckedFrames(unsigned char* block, double start, double end) {
    for (int32_t i = 0; i < kFramesPerStep; ++i) {
        const int32_t value = EncodeFrameAngle(FrameDegrees(start, end, kFrameNumbers[i]));
        std::memcpy(block + i * sizeof(VCommandFrame), &value, sizeof value);
    }
}

}  // namespace

void WriteStepFrames(unsigned char* const (&blocks)[kJointCount],
                     const double (&start)[kJointCount], const double (&end)[kJointCount]) {
    // Two whole loops rather than a choice per joint: with no call inside, the plain loop keeps
    // its constants in registers across the joints.
    if (StepWithinUncheckedBound(start, end)) {
        for (int32_t j = 0; j < kJointCount; ++j) {
            if (blocks[j] != nullptr) {
                WriteUncheckedFrames(blocks[j], start[j], end[j]);
            }
        }
        return;
    }
    for (int32_t j = 0; j < kJointCount; ++j) {
        if (blocks[j] != nullptr) {
            WriteCheckedFrames(blocks[j], start[j], end[j]);
        }
    }
}

}  // namespace stance
