// Joint angles travel in micro-radians; people read degrees.
#pragma once

#include <cstdint>

namespace host {

inline constexpr double kPi = 3.141592653589793;

inline double DegreesOf(int32_t microRadians) {
    return ((static_cast<double>(microRadians) / 1000000.0) * 180.0) / kPi;
}

// Truncated toward zero; `degrees` lies within -180 to 180, as the settings allow.
inline int32_t MicroRadiansOf(double degrees) {
    return static_cast<int32_t>(((degrees * kPi) / 180.0) * 1000000.0);
}

}  // namespace host
