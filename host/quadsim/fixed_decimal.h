// A number with a fixed count of decimals, exactly as std::to_chars(fixed, decimals) and "%.Nf"
// print it (the exact binary value rounded, a tie to even), several times faster: the plot prints
// tens of thousands of them. A double is its 53-bit mantissa times a power of two, so scaled by a
// power of ten up to 1000 it is an integer of at most 63 bits shifted, and the bits shifted out
// decide the rounding exactly; values from 1e15 up are left to std::to_chars.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace host::sim {

// Room for any value FormatFixed prints with at most three decimals.
inline constexpr std::size_t kFixedDecimalRoom = 330;

// Writes `value` with `decimals` (0 to 3) decimals at `at`; gives the end of what it wrote.
inline char* FormatFixed(char* at, char* end, double value, int decimals) {
    if (!(std::fabs(value) < 1e15) || decimals < 0 || decimals > 3) {
        return std::to_chars(at, end, value, std::chars_format::fixed, decimals).ptr;
    }
    if (std::signbit(value)) {
        *at++ = '-';  // "-0.00" too, as printf writes it
        value = -value;
    }
    static constexpr uint64_t kScale[4] = {1, 10, 100, 1000};
    const auto bits = std::bit_cast<uint64_t>(value);
    const auto biased = static_cast<int>(bits >> 52);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int exponent = -1074;  // a subnormal's
    if (biased != 0) {
        mantissa |= uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    const uint64_t scaled = mantissa * kScale[decimals];  // below 2^63
    uint64_t units = 0;
    if (exponent >= 0) {
        units = scaled << exponent;  // below 1e18: the value is below 1e15
    } else if (exponent > -64) {
        const int shift = -exponent;
        units = scaled >> shift;
        const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
        const uint64_t half = uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (units & 1U) != 0)) {
            ++units;
        }
    }  // else below 2^-11 once scaled: rounds to 0
    const uint64_t scale = kScale[decimals];
    at = std::to_chars(at, end, units / scale).ptr;
    if (decimals > 0) {
        *at++ = '.';
        uint64_t rest = units % scale;
        for (int d = decimals - 1; d >= 0; --d) {
            at[d] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        at += decimals;
    }
    return at;
}

}  // namespace host::sim
