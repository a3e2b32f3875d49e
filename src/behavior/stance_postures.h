// The fixed facts of the stance motion: the twelve joints in joint-table order, the two postures,
// the servo gains, and the step arithmetic's constants.
#pragma once

#include <array>
#include <cstdint>

namespace stance {

inline constexpr int32_t kJointCount = 12;
inline constexpr int32_t kLegCount = 4;
inline constexpr int32_t kStepsPerMove = 24;
inline constexpr double kStepDivisor = 24.0;
inline constexpr int32_t kFramesPerStep = 16;
inline constexpr double kFrameFraction = 0.0625;

// Joints 3k, 3k+1 and 3k+2 are the first, second and third joint of leg k.
inline constexpr std::array<const char*, kJointCount> kJointLocators = {
    "PRM:/r4/c1-Joint2:41", "PRM:/r4/c1/c2-Joint2:42", "PRM:/r4/c1/c2/c3-Joint2:43",
    "PRM:/r2/c1-Joint2:21", "PRM:/r2/c1/c2-Joint2:22", "PRM:/r2/c1/c2/c3-Joint2:23",
    "PRM:/r5/c1-Joint2:51", "PRM:/r5/c1/c2-Joint2:52", "PRM:/r5/c1/c2/c3-Joint2:53",
    "PRM:/r3/c1-Joint2:31", "PRM:/r3/c1/c2-Joint2:32", "PRM:/r3/c1/c2/c3-Joint2:33"};

// Degrees.
inline constexpr std::array<double, kJointCount> kPostureA = {
    120.0, 90.0, 30.0, 120.0, 90.0, 30.0, -120.0, 70.0, 30.0, -120.0, 70.0, 30.0};
inline constexpr std::array<double, kJointCount> kPostureB = {
    59.0, 0.0, 30.0, 59.0, 0.0, 30.0, -119.0, 4.0, 122.0, -119.0, 4.0, 122.0};

// Where a move starts: at the joints' readings, or at the posture the move before it reached.
enum class MoveOrigin { JointReadings, PreviousPosture };

// One row per posture the motion moves to, in order; the move of row i runs in the sequencer's
// i-th move state. A further posture is one more row and one more state.
struct PostureMoveRow {
    const std::array<double, kJointCount>* target;
    MoveOrigin origin;
    int32_t firstUnitSteps;  // steps the move's first call makes, sent as one unit
};
inline constexpr std::array<PostureMoveRow, 2> kPostureMoves = {{
    {&kPostureA, MoveOrigin::JointReadings, 2},
    {&kPostureB, MoveOrigin::PreviousPosture, 1},
}};
static_assert(kPostureMoves[0].origin == MoveOrigin::JointReadings,
              "the first move has no posture before it");
inline constexpr int32_t kMoveCount = static_cast<int32_t>(kPostureMoves.size());

// The whole motion: one vector of the current posture, then every step of every move.
inline constexpr int32_t kVectorsPerMotion = 1 + kMoveCount * kStepsPerMove;
inline constexpr int32_t kFramesPerMotion = kVectorsPerMotion * kFramesPerStep;

// The six servo parameters of the first, second and third joint of every leg.
using ServoGains = std::array<uint16_t, 6>;
inline constexpr std::array<ServoGains, 3> kServoGains = {{
    {16, 4, 1, 14, 2, 15},
    {10, 4, 1, 14, 2, 15},
    {16, 4, 1, 14, 2, 15},
}};

}  // namespace stance
