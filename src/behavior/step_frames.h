// The 192 frame values of one step: every joint's 16 frames, from its start angle toward its end
// angle in degrees, written as int32 micro-radians into the first word of each 8-byte frame.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "angle_encoding.h"
#include "platform/command_vector_data.h"
#include "stance_postures.h"

namespace stance {

// Ends within this many degrees keep every frame of their step inside int32: a frame is its start
// plus 15/16 of a difference of at most twice the bound, so within 2.875 times the bound, about
// 5 * 10^8 micro-radians. No joint turns that far; a step beyond it (or with NaN or infinity at an
// end) only takes the checked conversion, which gives the same frames wherever they fit.
inline constexpr double kUncheckedBound = 10000.0;

// Whether both ends of every joint lie within kUncheckedBound (never when one is NaN).
bool StepWithinUncheckedBound(const double (&start)[kJointCount], const double (&end)[kJointCount]);

namespace frames {

// The frame numbers as the doubles the frame loops multiply by: loaded as they are, not converted
// from the loop's counter every frame.
inline constexpr std::array<double, kFramesPerStep> kFrameNumbers = [] {
    std::array<double, kFramesPerStep> numbers{};
    for (int32_t i = 0; i < kFramesPerStep; ++i) {
        numbers[i] = static_cast<double>(i);
    }
    return numbers;
}();

// One joint's frames. Start and end come by value and the block as a pointer of its own: stores
// through it could otherwise alias the arrays they came from, and every frame would load them
// again.
inline void WriteUnchecked(unsigned char* block, double start, double end) {
    for (int32_t i = 0; i < kFramesPerStep; ++i) {
        const auto value =
            static_cast<int32_t>(MicroRadiansOf(FrameDegrees(start, end, kFrameNumbers[i])));
        std::memcpy(block + i * sizeof(VCommandFrame), &value, sizeof value);
    }
}

inline void WriteChecked(unsigned char* block, double start, double end) {
    for (int32_t i = 0; i < kFramesPerStep; ++i) {
        const int32_t value = EncodeFrameAngle(FrameDegrees(start, end, kFrameNumbers[i]));
        std::memcpy(block + i * sizeof(VCommandFrame), &value, sizeof value);
    }
}

}  // namespace frames

// Joint j's frames go to the block that `blockOf(j)` gives, asked once for each joint in order
// just before its frames are written; a null block is skipped. The values are those of
// EncodeFrameAngle(FrameDegrees(start[j], end[j], i)), bit for bit. Inline, so that whatever finds
// a joint's block is part of the frame loop instead of a pass of its own.
template <typename BlockOf>
void WriteStepFrames(BlockOf&& blockOf, const double (&start)[kJointCount],
                     const double (&end)[kJointCount]) {
    // Two whole loops rather than a choice per joint: with no call inside, the plain loop keeps
    // its constants in registers across the joints.
    if (StepWithinUncheckedBound(start, end)) {
        for (int32_t j = 0; j < kJointCount; ++j) {
            if (unsigned char* block = blockOf(j); block != nullptr) {
                frames::WriteUnchecked(block, start[j], end[j]);
            }
        }
        return;
    }
    for (int32_t j = 0; j < kJointCount; ++j) {
        if (unsigned char* block = blockOf(j); block != nullptr) {
            frames::WriteChecked(block, start[j], end[j]);
        }
    }
}

}  // namespace stance
