// A point's height on a plot panel is printed exactly as its height worked out the exact way and
// printed by FormatFixed, whatever the panel and the angle, ties included.
#include "quadsim/panel_heights.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::sim::PanelHeights;

std::string Put(const PanelHeights& heights, int32_t microRadians) {
    char text[PanelHeights::kRoom];
    return {text, heights.Put(text, microRadians)};
}

std::string Exact(const PanelHeights& heights, int32_t microRadians) {
    char text[PanelHeights::kRoom];
    return {text, host::sim::FormatFixed(text, text + sizeof text,
                                         heights.Of(host::DegreesOf(microRadians)), 2)};
}

TEST(PanelHeightsTest, PrintsTheExactHeightsDigits) {
    constexpr int32_t kHalfTurn = 3141593;  // micro-radians
    const struct {
        double top, low, high;
    } panels[] = {
        {34, -180, 180},  {264, -60, 60},  {494, -120, 60},
        {724, -240, 360}, {0, -30, 30},    {800, -180, 180},  // heights of one and of three digits
        {34, -450, 30},   {298, -450, 30}, {34, -330, 150},   // zero's height a tie: 44.125, ...
    };
    for (const auto& panel : panels) {
        const PanelHeights heights(panel.top, 162, panel.low, panel.high);
        const auto low = static_cast<int32_t>(panel.low / 180 * kHalfTurn);
        const auto high = static_cast<int32_t>(panel.high / 180 * kHalfTurn);
        for (int32_t angle = low; angle <= high; angle += 37) {
            ASSERT_EQ(Put(heights, angle), Exact(heights, angle)) << panel.top << " " << angle;
        }
        for (const int32_t angle : {0, 1, -1, low, high}) {
            ASSERT_EQ(Put(heights, angle), Exact(heights, angle)) << panel.top << " " << angle;
        }
    }
    EXPECT_EQ(Put(PanelHeights(34, 162, -450, 30), 0), "44.12");  // the tie to even
    EXPECT_EQ(Put(PanelHeights(34, 162, -330, 150), 0), "84.62");
}

}  // namespace
