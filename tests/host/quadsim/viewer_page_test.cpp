// viewer.html: the run's data lands in the page once, intact and unable to end the page's script
// early, and a real run's page carries what the summary printed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "motion_figures.h"
#include "quadsim/viewer_page.h"
#include "simulator_run.h"

namespace {

using host::sim::JointAngles;
using host::sim::RunSummary;
using host::sim::ViewerData;
using host::sim::ViewerRun;
using host::sim::WriteViewerPage;
using nlohmann::json;
namespace motion = test_support::motion;

constexpr std::string_view kPage =
    "<script id=\"run-data\" type=\"application/json\">/*RUN_DATA*/</script>";
constexpr std::string_view kOpen = "<script id=\"run-data\" type=\"application/json\">";

std::size_t Count(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The text between the data script's tags.
std::string_view EmbeddedText(std::string_view page) {
    const std::size_t start = page.find(kOpen);
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t from = start + kOpen.size();
    return page.substr(from, page.find("</script>", from) - from);
}

// The data as a browser reads it back.
json EmbeddedData(std::string_view page) {
    return json::parse(EmbeddedText(page), nullptr, false);
}

// The library's own text for the data: keys in order, its number form, no spaces.
std::string Dump(const json& data) {
    return data.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(ViewerPageTest, ThePageNeedsExactlyOneDataMarker) {
    for (const std::string_view page : {"<html></html>", "/*RUN_DATA*/ /*RUN_DATA*/"}) {
        std::string out;
        EXPECT_FALSE(WriteViewerPage(out, page, "{}")) << page;
    }
    std::string out;
    ASSERT_TRUE(WriteViewerPage(out, kPage, "{\"a\":1}"));
    EXPECT_EQ(out, std::string(kOpen) + "{\"a\":1}</script>");
}

TEST(ViewerPageTest, TextThatWouldEndTheScriptOrIsNotUtf8ReadsBackSafely) {
    const std::string hostile = "</script><script>alert(1)</script><!-- x";
    std::istringstream log(hostile + "\nbad \xff byte\n");
    const RunSummary summary;
    std::string page;
    ASSERT_TRUE(WriteViewerPage(page, kPage, ViewerData({{}, {}, {}, log, summary})));
    EXPECT_EQ(Count(page, "</script"), 1u);
    EXPECT_EQ(Count(page, "<!--"), 0u);
    const json back = EmbeddedData(page);
    ASSERT_FALSE(back.is_discarded());
    EXPECT_EQ(back["log"][0], hostile);
    EXPECT_EQ(back["log"][1], "bad \xef\xbf\xbd byte");  // U+FFFD
}

TEST(ViewerPageTest, DataSplitsTheCaptureAndKeepsPlayedAnglesOnlyWhereTheyDiffer) {
    std::istringstream capture(
        "{\"event\":\"object\",\"oid\":1,\"name\":\"VServiceManager\"}\n"
        "{\"seq\":1,\"t_ms\":0,\"event\":\"call\",\"from\":0,\"to\":1,\"sel\":0,\"size\":0,"
        "\"data\":\"\"}\n"
        "{\"event\":\"region_create\",\"oid\":1,\"rid\":1,\"size\":4096}\n"
        "not json at all\n");
    std::istringstream log("first line\nsecond line\n");
    host::effector::PlayedFrame commanded{0, 8, 0, 0, {}};
    commanded.angles[3] = 1000;
    const std::vector<host::effector::PlayedFrame> frames = {commanded, commanded};
    JointAngles stuck = commanded.angles;
    stuck[3] = 0;  // that joint's servo was off
    const std::vector<JointAngles> played = {commanded.angles, stuck};
    RunSummary summary;
    summary.frames = 2;
    host::sim::ViewerCapture lines;
    host::decode::DecodeCapture(capture,
                                [&](const host::decode::DecodedLine& line) { lines.Add(line); });
    const std::string text = ViewerData({frames, played, lines, log, summary});
    EXPECT_EQ(text, Dump(json::parse(text)));
    const json data = json::parse(text);

    ASSERT_EQ(data["objects"].size(), 1u);
    EXPECT_EQ(data["objects"][0]["name"], "VServiceManager");
    ASSERT_EQ(data["messages"].size(), 3u);
    const json& call = data["messages"][0];
    EXPECT_EQ(call["event"], "call");
    EXPECT_EQ(call["to"], 1);
    EXPECT_EQ(data["messages"][1]["event"], "region_create");
    EXPECT_EQ(data["messages"][1]["decoded"]["type"], "RegionCreate");
    const json& unreadable = data["messages"][2];
    EXPECT_EQ(unreadable["event"], "unreadable");
    EXPECT_EQ(unreadable["text"], "not json at all");
    EXPECT_TRUE(unreadable["decoded"].contains("problem"));
    EXPECT_EQ(data["log"], json({"first line", "second line"}));
    ASSERT_EQ(data["frames"].size(), 2u);
    EXPECT_FALSE(data["frames"][0].contains("played"));
    EXPECT_EQ(data["frames"][1]["commanded"][3], 1000);
    EXPECT_EQ(data["frames"][1]["played"][3], 0);
    EXPECT_EQ(data["jointNames"][0], data["model"]["joints"][0]["name"]);
    EXPECT_EQ(data["model"]["joints"].size(), 12u);
}

TEST(ViewerPageTest, ADefaultRunsPageCarriesTheWholeRunAndTheBundledViewer) {
    const simulator_test::SimulatorRun run = simulator_test::RunSimulator("viewer", {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("viewer.html"), std::string::npos);
    EXPECT_NE(run.viewerText.find("<link rel=\"icon\" href=\"data:,\">"), std::string::npos);
    const json data = EmbeddedData(run.viewerText);
    ASSERT_TRUE(data.is_object());
    EXPECT_EQ(Dump(data), EmbeddedText(run.viewerText)) << "the library's own form of the data";
    ASSERT_EQ(data["frames"].size(), run.trace.size());
    EXPECT_EQ(data["frames"].back()["t"], motion::LastFrameTimeMs());
    EXPECT_EQ(data["frames"].back()["commanded"][0], run.trace.back()[4]);
    EXPECT_EQ(data["summary"]["frames"], motion::kFrames);
    EXPECT_EQ(data["summary"]["finalAngles"][8], run.trace.back()[4 + 8]);
    EXPECT_TRUE(run.out.starts_with(data["summary"]["text"].get<std::string>().substr(0, 60)));
    EXPECT_NE(data["summary"]["text"].get<std::string>().find(
                  motion::DegreesText(motion::FinalAngles()[8])),
              std::string::npos);
    std::size_t captureLines = 0;
    for (const char c : run.captureText) {
        captureLines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(data["objects"].size() + data["messages"].size(), captureLines);
    // Every message of a default run decodes; only undecodable ones keep their bytes.
    for (const json& message : data["messages"]) {
        ASSERT_TRUE(message.contains("decoded")) << message.dump();
        EXPECT_FALSE(message["decoded"]["type"].get<std::string>().empty()) << message.dump();
        EXPECT_FALSE(message["decoded"].contains("problem")) << message.dump();
        EXPECT_FALSE(message.contains("data")) << message.dump();
    }
}

TEST(ViewerPageTest, NoViewerWritesNoPageAndTheSameTraceAndCapture) {
    const simulator_test::SimulatorRun with = simulator_test::RunSimulator("with_viewer", {});
    const simulator_test::SimulatorRun without =
        simulator_test::RunSimulator("no_viewer", {"--no-viewer"});
    ASSERT_EQ(without.exitCode, 0) << without.err;
    EXPECT_TRUE(without.viewerText.empty());
    EXPECT_EQ(without.out.find("viewer.html"), std::string::npos);
    EXPECT_EQ(without.traceText, with.traceText);
    EXPECT_EQ(without.captureText, with.captureText);
}

}  // namespace
