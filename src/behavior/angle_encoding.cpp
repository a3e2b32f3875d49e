#include "angle_encoding.h"

#include <cstdint>

#include "stance_postures.h"

namespace stance {

int32_t EncodeFrameAngle(double degrees) {
    const double microRadians = ((degrees * kPi) / 180.0) * 1000000.0;
    // Only a value int32 can hold is converted; anything else (never a real angle) saturates.
    if (!(microRadians > -2147483649.0)) {
        return INT32_MIN;
    }
    if (!(microRadians < 2147483648.0)) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(microRadians);
}

double DegreesOfReading(int32_t microRadians) {
    return ((static_cast<double>(microRadians) / 1000000.0) * 180.0) / kPi;
}

double FrameDegrees(double start, double end, int32_t frame) {
    return start + ((end - start) * static_cast<double>(frame)) * kFrameFraction;
}

}  // namespace stance
