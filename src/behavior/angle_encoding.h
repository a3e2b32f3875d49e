// Angles are doubles in degrees inside the behavior and int32 micro-radians on the wire. Every
// operation is one IEEE double operation in the order written here: the frames must come out the
// same on every target, to the micro-radian. Inline, so the frame loop that writes 192 of them per
// step has no call in it (the build keeps contraction into FMAs off, so inlining changes no bit).
#pragma once

#include <cstdint>

#include "stance_postures.h"

namespace stance {

inline constexpr double kPi = 3.141592653589793;

inline double MicroRadiansOf(double degrees) {
    return ((degrees * kPi) / 180.0) * 1000000.0;
}

// True when truncating `microRadians` toward zero gives an int32 (false for NaN).
inline bool FitsInt32(double microRadians) {
    return microRadians > -2147483649.0 && microRadians < 2147483648.0;
}

// Truncates toward zero, as a plain conversion does; values beyond int32 saturate.
inline int32_t EncodeFrameAngle(double degrees) {
    const double microRadians = MicroRadiansOf(degrees);
    // Only a value int32 can hold is converted; anything else (never a real angle) saturates, NaN
    // to the low end.
    if (FitsInt32(microRadians)) {
        return static_cast<int32_t>(microRadians);
    }
    return microRadians > 0 ? INT32_MAX : INT32_MIN;
}

inline double DegreesOfReading(int32_t microRadians) {
    return ((static_cast<double>(microRadians) / 1000000.0) * 180.0) / kPi;
}

// Frame `frame` (0 to 15) of a step from `start` to `end` degrees: the start of its 1/16 sub-step.
inline double FrameDegrees(double start, double end, double frame) {
    return start + ((end - start) * frame) * kFrameFraction;
}

}  // namespace stance
