// Where a joint angle lies on a plot panel, printed with two decimals. The plot's bytes are those
// of the height worked out in a fixed order of double operations (three divisions among them)
// and printed by FormatFixed; tens of thousands of points make that the plot's main cost. The
// same digits come from a product of precomputed factors whenever that product is not within a
// millionth of a hundredth of a rounding boundary: the two differ by less than a billionth of a
// hundredth (a few roundings of values below a few thousand), so only a height next to a
// boundary, a tie among them, is worked out and printed the exact way.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fixed_decimal.h"
#include "robot/degrees.h"

namespace host::sim {

class PanelHeights {
  public:
    // Room Put needs for one height.
    static constexpr std::size_t kRoom = kFixedDecimalRoom;

    // `top` + `height` at `low` degrees, `top` at `high`; `low` < `high`, and the angles
    // placed lie between them.
    PanelHeights(double top, double height, double low, double high)
        : top_(top),
          height_(height),
          low_(low),
          high_(high),
          hundredthsAtHigh_(top * 100),
          hundredthsPerDegree_(height * 100 / (high - low)) {}

    // The height of `degrees`, in the exact order of operations the printed digits follow.
    double Of(double degrees) const {
        return top_ + height_ * ((high_ - degrees) / (high_ - low_));
    }

    // A height's text as it lies in memory: up to six characters, then its length in the last
    // byte. Zero for a height left to the exact way (one next to a rounding boundary).
    using Printed = uint64_t;

    Printed Print(int32_t microRadians) const {
        const double degrees = static_cast<double>(microRadians) * kDegreesPerMicroRadian;
        const double hundredths = hundredthsAtHigh_ + (high_ - degrees) * hundredthsPerDegree_;
        if (!(hundredths >= 1 && hundredths < kMostHundredths)) {
            return 0;
        }
        const auto nearest = static_cast<uint32_t>(hundredths + 0.5);
        if (!(std::fabs(hundredths - static_cast<double>(nearest)) < 0.5 - kGuard)) {
            return 0;
        }
        const Printed whole = kWholes[nearest / 100];  // "N." to "NNN.", and the length
        const uint64_t decimals = kPairs[nearest % 100];
        return whole | decimals << 8 * ((whole >> kSizeShift) - 2);
    }

    // Writes Of(DegreesOf(microRadians)) as FormatFixed writes it with two decimals, at `at`
    // with kRoom bytes of room (sizeof(Printed) for one printed); gives the end of what it wrote.
    char* Put(char* at, Printed printed, int32_t microRadians) const {
        if (printed == 0) {
            return FormatFixed(at, at + kRoom, Of(DegreesOf(microRadians)), 2);
        }
        std::memcpy(at, &printed, sizeof printed);
        return at + (printed >> kSizeShift);
    }
    char* Put(char* at, int32_t microRadians) const {
        return Put(at, Print(microRadians), microRadians);
    }

  private:
    static constexpr double kDegreesPerMicroRadian = 180.0 / (1000000.0 * kPi);
    static constexpr double kGuard = 1e-6;
    // From a hundredth, so that no height rounded to zero is negative (printed "-0.00"), to
    // whole parts of at most three digits.
    static constexpr double kMostHundredths = 99999;

    static_assert(std::endian::native == std::endian::little, "a text's first byte is lowest");
    static constexpr int kSizeShift = 56;

    // Each whole part's digits and the point after them, with the length of the whole height.
    static constexpr std::array<Printed, 1000> kWholes = [] {
        std::array<Printed, 1000> wholes{};
        for (uint64_t n = 0; n < wholes.size(); ++n) {
            const uint64_t digits = n >= 100 ? 3 : n >= 10 ? 2 : 1;
            uint64_t text = 0;
            for (uint64_t d = 0, rest = n; d < digits; ++d, rest /= 10) {
                text |= ('0' + rest % 10) << 8 * (digits - 1 - d);
            }
            wholes[n] = text | uint64_t{'.'} << 8 * digits | (digits + 3) << kSizeShift;
        }
        return wholes;
    }();
    // Two decimals' characters, the first lowest.
    static constexpr std::array<uint16_t, 100> kPairs = [] {
        std::array<uint16_t, 100> pairs{};
        for (uint16_t n = 0; n < pairs.size(); ++n) {
            pairs[n] = static_cast<uint16_t>(('0' + n / 10) | ('0' + n % 10) << 8);
        }
        return pairs;
    }();

    double top_, height_, low_, high_;
    double hundredthsAtHigh_;
    double hundredthsPerDegree_;
};

}  // namespace host::sim
