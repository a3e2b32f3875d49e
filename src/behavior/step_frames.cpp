#include "step_frames.h"

#include <array>
#include <bit>
#include <cstdint>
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

// The magnitude of a double, as the bits of a non-negative double, orders as the double does, with
// NaN above infinity. So the bound's bits less an end's magnitude has its top bit set exactly when
// that end lies beyond the bound (or is NaN); both ends of every joint are asked at once, with one
// subtraction each and no compare or branch.
bool StepWithinUncheckedBound(const double (&start)[kJointCount],
                              const double (&end)[kJointCount]) {
    constexpr uint64_t kMagnitude = ~(uint64_t{1} << 63);
    constexpr uint64_t kBoundBits = std::bit_cast<uint64_t>(kUncheckedBound);
    uint64_t beyond = 0;
    for (int32_t j = 0; j < kJointCount; ++j) {
        beyond |= (kBoundBits - (std::bit_cast<uint64_t>(start[j]) & kMagnitude)) |
                  (kBoundBits - (std::bit_cast<uint64_t>(end[j]) & kMagnitude));
    }
    return (beyond >> 63) == 0;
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
