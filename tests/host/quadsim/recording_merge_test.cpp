// The recording's sources merged into one time order as the capture is read: states, then
// commands, then capture lines, then log lines at one time; a vector's command at its first
// frame, with its frames wherever they were played.
#include "quadsim/recording_merge.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using host::sim::RecordingMerge;

class Order final : public RecordingMerge::Sink {
  public:
    std::vector<std::string> seen;

    void State(std::size_t at) override { seen.push_back("frame " + std::to_string(at)); }
    void State(const host::physics::BodyRow& row) override {
        seen.push_back("row " + std::to_string(row.frame));
    }
    void Command(const RecordingMerge::Vector& vector) override {
        std::string text = "vector " + std::to_string(vector.index) + " at " +
                           std::to_string(vector.firstNs / 1000000) + ":";
        for (const auto& [from, to] : vector.runs) {
            text += " " + std::to_string(from) + "-" + std::to_string(to);
        }
        seen.push_back(text);
    }
    void Capture(uint64_t timeNs, const host::decode::DecodedLine& line) override {
        seen.push_back("capture " + line.text + " at " + std::to_string(timeNs / 1000000));
    }
    void Log(const host::sim::LogLine& line) override { seen.push_back("log " + line.text); }
};

host::effector::PlayedFrame Frame(uint64_t timeMs, uint32_t vector) {
    return {0, timeMs, vector, 0, {}};
}

host::decode::DecodedLine CaptureLine(std::string text, nlohmann::json decoded) {
    return {std::move(text), {}, std::move(decoded)};
}

TEST(RecordingMergeTest, SourcesInterleaveByTimeAndAtOneTimeStateCommandCaptureLog) {
    // Vector 1 starts beside vector 0's last frame and comes back after vector 2 began; vectors 3
    // and 4 start at one time, 4 played first.
    const std::vector<host::effector::PlayedFrame> played = {
        Frame(0, 0),  Frame(8, 0),  Frame(8, 1), Frame(16, 2),
        Frame(16, 1), Frame(24, 4), Frame(24, 3)};
    const std::vector<uint64_t> logTimes = {0, 8, 50};
    std::istringstream logText("at 0\nat 8\nat 50\n");
    host::sim::LogLineReader log(logTimes, logText);
    Order order;
    RecordingMerge merge(order, played, log, {});
    // Times as a capture line read back holds them (unsigned).
    merge.AddCapture(CaptureLine("a", {{"t_ms", 8u}}));
    merge.AddCapture(CaptureLine("object", {{"event", "object"}}));  // no time: the line before's
    merge.AddCapture(CaptureLine("b", {{"t_ms", 16u}}));
    merge.AddCapture(CaptureLine("c", {{"t_ms", 40u}}));
    merge.Finish();
    EXPECT_EQ(order.seen, (std::vector<std::string>{
                              "frame 0",
                              "vector 0 at 0: 0-2",
                              "log at 0",
                              "frame 1",
                              "frame 2",
                              "vector 1 at 8: 2-3 4-5",
                              "capture a at 8",
                              "capture object at 8",
                              "log at 8",
                              "frame 3",
                              "frame 4",
                              "vector 2 at 16: 3-4",
                              "capture b at 16",
                              "frame 5",
                              "frame 6",
                              "vector 3 at 24: 6-7",
                              "vector 4 at 24: 5-6",
                              "capture c at 40",
                              "log at 50",
                          }));
}

TEST(RecordingMergeTest, ABodysRowsAreTheStatesAndWithoutACaptureAllComeAtTheEnd) {
    const std::vector<host::effector::PlayedFrame> played = {Frame(8, 0), Frame(16, 0)};
    std::vector<host::physics::BodyRow> body(3);
    for (std::size_t r = 0; r < body.size(); ++r) {
        body[r].frame = r;
        body[r].timeMs = 8 * (r + 1);
    }
    const std::vector<uint64_t> logTimes = {16};
    std::istringstream logText("at 16\n");
    host::sim::LogLineReader log(logTimes, logText);
    Order order;
    RecordingMerge merge(order, played, log, body);
    merge.Finish();
    EXPECT_EQ(order.seen, (std::vector<std::string>{"row 0", "vector 0 at 8: 0-2", "row 1",
                                                    "log at 16", "row 2"}));
}

// The log's lines are its file's text at the times they were written: a line the file lost (its
// write failed) ends them, and a line never ended had no time and is not one.
TEST(RecordingMergeTest, LogLinesAreTheFilesTextAtTheirTimesAndEndWithTheFile) {
    const std::vector<host::effector::PlayedFrame> played = {Frame(8, 0)};
    const struct {
        std::vector<uint64_t> times;
        const char* text;
        std::vector<std::string> seen;
    } cases[] = {
        {{0, 8, 16},
         "first\nsecond\n",
         {"log first", "frame 0", "vector 0 at 8: 0-1", "log second"}},
        {{0}, "first\nnever ended", {"log first", "frame 0", "vector 0 at 8: 0-1"}},
        {{0}, "", {"frame 0", "vector 0 at 8: 0-1"}},
    };
    for (const auto& c : cases) {
        std::istringstream text(c.text);
        host::sim::LogLineReader log(c.times, text);
        Order order;
        RecordingMerge merge(order, played, log, {});
        merge.Finish();
        EXPECT_EQ(order.seen, c.seen) << c.text;
    }
}

}  // namespace
