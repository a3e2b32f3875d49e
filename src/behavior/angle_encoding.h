// Angles are doubles in degrees inside the behavior and int32 micro-radians on the wire. Every
// operation is one IEEE double operation in the order written here: the frames must come out the
// same on every target, to the micro-radian.
#pragma once

#include <cstdint>

namespace stance {

inline constexpr double kPi = 3.141592653589793;

// Truncates toward zero, as a plain conversion does; values beyond int32 saturate.
int32_t EncodeFrameAngle(double degrees);

double DegreesOfReading(int32_t microRadians);

// Frame i (0 to 15) of a step from `start` to `end` degrees: the start of its 1/16 sub-step.
double FrameDegrees(double start, double end, int32_t frame);

}  // namespace stance
