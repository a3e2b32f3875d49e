// The fast fixed-decimal printer writes exactly what std::to_chars writes: ties to even on the
// exact binary value, negative zero, carries into the whole part, and values past its range.
#include "quadsim/fixed_decimal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string Fast(double value, int decimals) {
    char text[host::sim::kFixedDecimalRoom];
    return {text, host::sim::FormatFixed(text, text + sizeof text, value, decimals)};
}

std::string Reference(double value, int decimals) {
    char text[host::sim::kFixedDecimalRoom];
    return {text,
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr};
}

TEST(FixedDecimalTest, WritesWhatToCharsWrites) {
    const double cases[] = {0.0,    -0.0,    0.125, 0.375,  2.5,      3.5,       -2.5,
                            0.005,  0.015,   1.005, -0.001, 9.995,    99.999,    0.994999,
                            1e-300, 123.455, 1e14,  -1e14,  999999.5, 1e15,      1e300,
                            -1e300, 70.0,    810.0, -60.0,  0.0625,   1.0 / 3.0, 2.0 / 3.0};
    for (const double value : cases) {
        for (int decimals = 0; decimals <= 3; ++decimals) {
            EXPECT_EQ(Fast(value, decimals), Reference(value, decimals))
                << value << " with " << decimals;
        }
    }
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> plot(-1000.0, 1000.0);
    std::uniform_int_distribution<int> cents(-100000, 100000);
    for (int i = 0; i < 200000; ++i) {
        // Values as the plot makes them, and values near a tie of the last decimal.
        const double value = i % 2 == 0 ? plot(random) : (cents(random) + 0.5) / 100.0;
        ASSERT_EQ(Fast(value, 2), Reference(value, 2)) << value;
        ASSERT_EQ(Fast(value, 0), Reference(value, 0)) << value;
    }
}

}  // namespace
