#include "step_frames.h"

#include <bit>
#include <cstdint>

namespace stance {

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

}  // namespace stance
