// The trace's numbers are written exactly as std::to_chars writes them, at every width and sign.
#include "quadsim/trace_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The powers of ten with their neighbours cover each change of digit count, such as 99, 100 and
// 101, in both signs. The expected text is built from the values stored in the frames.
TEST(TraceWriterTest, WritesEachNumberAsToCharsDoes) {
    std::vector<int64_t> values = {0, std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max()};
    for (int64_t power = 1; power <= 1000000000; power *= 10) {
        for (const int64_t near : {power - 1, power, power + 1, 3 * power + 7}) {
            values.push_back(near);
            values.push_back(-near);
        }
    }
    std::vector<host::effector::PlayedFrame> frames;
    std::string expected = "frame,time_ms,vector,sub,j0,j1,j2,j3,j4,j5,j6,j7,j8,j9,j10,j11\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        host::effector::PlayedFrame& frame = frames.emplace_back();
        frame.frame = i == 0 ? std::numeric_limits<uint64_t>::max() : i * 99999999;
        // The negation is done in 64 bits, so the smallest 32-bit value has a positive counterpart
        // here.
        frame.timeMs = static_cast<uint64_t>(values[i] < 0 ? -values[i] : values[i]) * 1000;
        frame.vector = std::numeric_limits<uint32_t>::max() - static_cast<uint32_t>(i);
        frame.sub = static_cast<uint32_t>(i);
        expected += std::to_string(frame.frame) + "," + std::to_string(frame.timeMs) + "," +
                    std::to_string(frame.vector) + "," + std::to_string(frame.sub);
        for (std::size_t j = 0; j < frame.angles.size(); ++j) {
            // Every value in every column, next to every other.
            frame.angles[j] = static_cast<int32_t>(values[(i + j) % values.size()]);
            expected += "," + std::to_string(frame.angles[j]);
        }
        expected += "\n";
    }
    std::ostringstream out;
    host::sim::WriteTrace(out, frames);
    EXPECT_EQ(out.str(), expected);
}

}  // namespace
