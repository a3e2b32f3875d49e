// How this host reads the six words an object gives ConfigureJointServo, in one place (the docs
// quote it): p1, p2, p3 are the proportional, integral and derivative gains and p4, p5, p6 their
// shifts, each gain worth gain × 2^-shift of its unit:
//   kp = p1 × 2^-p4 × 32768 N·m/rad    (the object's 16 and 14: 32 N·m/rad; its 10 and 14: 20)
//   kd = p3 × 2^-p6 × 8192 N·m·s/rad   (the object's 1 and 15: 0.25 N·m·s/rad)
// The servo is a PD controller: the integral pair (p2, p5) is recorded and not used. Its torque
// is kp × (set point − angle) − kd × angular velocity, held within ±kServoTorqueLimit
// (robot_model.h). A joint whose servo is off, or whose parameters were never set (all zero), gets
// no torque: it is limp.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace host::physics {

inline constexpr double kProportionalUnit = 32768.0;  // N·m/rad of a gain of 1 at shift 0
inline constexpr double kDerivativeUnit = 8192.0;     // N·m·s/rad of a gain of 1 at shift 0

struct ServoGains {
    double kp = 0;  // N·m/rad
    double kd = 0;  // N·m·s/rad
};

inline ServoGains GainsOf(bool servoOn, const std::array<uint16_t, 6>& p) {
    if (!servoOn) {
        return {};
    }
    return {std::ldexp(p[0] * kProportionalUnit, -static_cast<int>(p[3])),
            std::ldexp(p[2] * kDerivativeUnit, -static_cast<int>(p[5]))};
}

}  // namespace host::physics
