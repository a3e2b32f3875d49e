// Joint angles travel in micro-radians; people read degrees.
#pragma once

#include <cstdint>

namespace host::sim {

inline double DegreesOf(int32_t microRadians) {
    return ((static_cast<double>(microRadians) / 1000000.0) * 180.0) / 3.141592653589793;
}

}  // namespace host::sim
