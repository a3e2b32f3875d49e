// A number with a fixed count of decimals, exactly as std::to_chars(fixed, decimals) and "%.Nf"
// print it (the exact binary value rounded, a tie to even), several times faster: the plot prints
// tens of thousands of them. The value is scaled in extended precision, where the product of a
// double and a power of ten up to 1000 is exact, so the rounding decision is made on the exact
// value; where that precision is missing, or for values too large for it, std::to_chars prints.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace host::sim {

// Room for any value FormatFixed prints with at most three decimals.
inline constexpr std::size_t kFixedDecimalRoom = 330;

// Writes `value` with `decimals` (0 to 3) decimals at `at`; gives the end of what it wrote.
inline char* FormatFixed(char* at, char* end, double value, int decimals) {
    constexpr bool kExactScaling = std::numeric_limits<long double>::digits >= 64;
    if (!kExactScaling || !(std::fabs(value) < 1e15) || decimals < 0 || decimals > 3) {
        return std::to_chars(at, end, value, std::chars_format::fixed, decimals).ptr;
    }
    if (std::signbit(value)) {
        *at++ = '-';  // "-0.00" too, as printf writes it
        value = -value;
    }
    static constexpr uint32_t kScale[4] = {1, 10, 100, 1000};
    const long double scaled = static_cast<long double>(value) * kScale[decimals];
    const long double floor = std::floor(scaled);
    const long double fraction = scaled - floor;
    auto units = static_cast<uint64_t>(static_cast<int64_t>(floor));  // below 2^63
    if (fraction > 0.5L || (fraction == 0.5L && (units & 1U) != 0)) {
        ++units;
    }
    const uint64_t whole = units / kScale[decimals];
    at = std::to_chars(at, end, whole).ptr;
    if (decimals > 0) {
        *at++ = '.';
        uint64_t rest = units % kScale[decimals];
        for (int d = decimals - 1; d >= 0; --d) {
            at[d] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        at += decimals;
    }
    return at;
}

}  // namespace host::sim
