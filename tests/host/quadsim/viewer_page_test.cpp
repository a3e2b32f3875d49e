// viewer.html: the run's data lands in the page once, intact and unable to end the page's script
// early, and a real run's page carries what the summary printed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "motion_figures.h"
#include "quadsim/viewer_page.h"
#include "simulator_run.h"

namespace {

using host::sim::JointAngles;
using host::sim::RunSummary;
using host::sim::ViewerPage;
using host::sim::ViewerRun;
using nlohmann::json;
namespace motion = test_support::motion;

constexpr std::string_view kPage =
    "<script id=\"run-data\" type=\"application/json\">/*RUN_DATA*/</script>";
// Has to match the opening of kPage and of the bundled viewer page, since EmbeddedText finds the
// data by this exact text.
constexpr std::string_view kOpen = "<script id=\"run-data\" type=\"application/json\">";

// The search moves on by one character after a hit, so overlapping matches are counted too.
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
    // The result is a view into `page`, which must outlive it. A page without the tag gives an
    // empty view, which EmbeddedData then turns into a discarded value.
    const std::size_t start = page.find(kOpen);
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t from = start + kOpen.size();
    return page.substr(from, page.find("</script>", from) - from);
}

// The data as a browser reads it back.
json EmbeddedData(std::string_view page) {
    // Exceptions are switched off: text that is not JSON yields a discarded value, which the tests
    // can check for.
    return json::parse(EmbeddedText(page), nullptr, false);
}

// The page made for `run`, its capture and summary, as the file gets it; empty when `page` has no
// single data marker.
std::string PageOf(const ViewerRun& run, std::istream& capture, const RunSummary& summary,
                   std::string_view page = kPage, std::size_t cap = ViewerPage::kDataCap) {
    std::string out;
    const auto writer = ViewerPage::Open(
        page, [&out](std::string_view bytes) { out += bytes; }, cap);
    // Open gives null when the page has no single marker, and then nothing is written. Otherwise
    // the order is the run's own data, the decoded capture lines, then Finish with the summary and
    // the names of the files that hold the whole run.
    if (writer) {
        writer->PutRun(run);
        host::decode::DecodeCapture(
            capture, [&](const host::decode::DecodedLine& line) { writer->Add(line); });
        writer->Finish(summary, std::vector<std::string>{"capture.jsonl"});
    }
    return out;
}

// The library's own text for the data: keys in order, its number form, no spaces.
std::string Dump(const json& data) {
    // With `replace`, bytes that are not UTF-8 become U+FFFD instead of making dump throw.
    return data.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(ViewerPageTest, ThePageNeedsExactlyOneDataMarker) {
    // One page has no marker and the other has two. Both are refused.
    for (const std::string_view page : {"<html></html>", "/*RUN_DATA*/ /*RUN_DATA*/"}) {
        EXPECT_EQ(ViewerPage::Open(page, [](std::string_view) {}), nullptr) << page;
    }
    std::istringstream log, capture;
    const std::string out = PageOf({{}, {}, log}, capture, {}, "<p>/*RUN_DATA*/</p>");
    // The text on either side of the marker is kept, and the data stands exactly where the marker
    // was.
    EXPECT_TRUE(out.starts_with("<p>{\"frames\":[],")) << out;
    EXPECT_TRUE(out.ends_with("}</p>")) << out;
}

TEST(ViewerPageTest, TextThatWouldEndTheScriptOrIsNotUtf8ReadsBackSafely) {
    // Holds both sequences that matter to an HTML parser inside a script: the closing tag and the
    // start of a comment.
    const std::string hostile = "</script><script>alert(1)</script><!-- x";
    std::istringstream log(hostile + "\nbad \xff byte\n");
    std::istringstream capture;
    const std::string page = PageOf({{}, {}, log}, capture, {});
    // The single hit is the page's own closing tag. The same text in the log must be written in
    // another form that still reads back as the original.
    EXPECT_EQ(Count(page, "</script"), 1u);
    EXPECT_EQ(Count(page, "<!--"), 0u);
    const json back = EmbeddedData(page);
    ASSERT_FALSE(back.is_discarded());
    EXPECT_EQ(back["log"][0], hostile);
    EXPECT_EQ(back["log"][1], "bad \xef\xbf\xbd byte");  // U+FFFD
}

// A small run's parts: two frames (the second with a joint whose servo was off), a capture of
// every kind of line, two log lines.
struct SmallRun {
    std::vector<host::effector::PlayedFrame> frames;
    std::vector<JointAngles> played;
    std::string capture =
        "{\"event\":\"object\",\"oid\":1,\"name\":\"VServiceManager\"}\n"
        "{\"seq\":1,\"t_ms\":0,\"event\":\"call\",\"from\":0,\"to\":1,\"sel\":0,\"size\":0,"
        "\"data\":\"\"}\n"
        "{\"event\":\"region_create\",\"oid\":1,\"rid\":1,\"size\":4096}\n"
        "not json at all\n";
    std::string log = "first line\nsecond line\n";
    RunSummary summary;

    SmallRun() {
        // Both frames carry the same commands. In the second one joint 3 was told 1000 but stood
        // at 0, so that frame alone needs played angles.
        host::effector::PlayedFrame commanded{0, 8, 0, 0, {}};
        commanded.angles[3] = 1000;
        frames = {commanded, commanded};
        JointAngles stuck = commanded.angles;
        stuck[3] = 0;
        played = {commanded.angles, stuck};
        summary.frames = 2;
    }
};

TEST(ViewerPageTest, DataSplitsTheCaptureAndKeepsPlayedAnglesOnlyWhereTheyDiffer) {
    const SmallRun run;
    std::istringstream capture(run.capture);
    std::istringstream log(run.log);
    const std::string page = PageOf({run.frames, run.played, log}, capture, run.summary);
    const std::string text(EmbeddedText(page));
    // Parsing the text and dumping it again must give the same bytes, which pins key order, number
    // form and spacing.
    EXPECT_EQ(text, Dump(json::parse(text)));
    const json data = json::parse(text);

    ASSERT_EQ(data["objects"].size(), 1u);
    EXPECT_EQ(data["objects"][0]["name"], "VServiceManager");
    // The object line goes to `objects`. The other three capture lines become messages, including
    // the one that is not JSON, so no line is lost.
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
    // Played angles equal to the commanded ones are left out, so a missing `played` means the
    // joints stood as commanded.
    EXPECT_FALSE(data["frames"][0].contains("played"));
    EXPECT_EQ(data["frames"][1]["commanded"][3], 1000);
    EXPECT_EQ(data["frames"][1]["played"][3], 0);
    EXPECT_EQ(data["jointNames"][0], data["model"]["joints"][0]["name"]);
    EXPECT_EQ(data["model"]["joints"].size(), 12u);
    EXPECT_FALSE(data.contains("truncated"));
}

// A run with more frames, log lines and messages than a small cap holds, long enough that the
// page is written out in several blocks; an object line comes after the cuts.
struct LongRun {
    std::vector<host::effector::PlayedFrame> frames;
    std::string capture, log;

    LongRun() {
        for (uint32_t i = 0; i < 4000; ++i) {
            frames.push_back({i, 8 * uint64_t{i}, i / 16, i % 16, {}});
            frames.back().angles[0] = static_cast<int32_t>(1000 * i);
            log += "log line " + std::to_string(i) + " of the long run\n";
        }
        for (int i = 1; i <= 4000; ++i) {
            capture +=
                "{\"seq\":" + std::to_string(i) + ",\"t_ms\":" + std::to_string(8 * i) +
                ",\"event\":\"call\",\"from\":0,\"to\":1,\"sel\":0,\"size\":0,\"data\":\"\"}\n";
            // By this line a small cap has long been used up. The object must still appear in the
            // page, because names are needed for the messages that were kept.
            if (i == 3900) {
                capture += "{\"event\":\"object\",\"oid\":1,\"name\":\"VServiceManager\"}\n";
            }
        }
    }

    json Data(std::size_t cap) const {
        // Reading uses up a stream, so each call makes new ones and the same run can be written
        // with several caps.
        std::istringstream capturing(capture), logging(log);
        return EmbeddedData(PageOf({frames, {}, logging}, capturing, {}, kPage, cap));
    }
};

// Bytes the items of `array` take, commas between them.
std::size_t ItemBytes(const json& array) {
    // The two bytes taken off are the array's brackets.
    return Dump(array).size() - 2;
}

TEST(ViewerPageTest, APageOverItsCapKeepsTheFirstWholeItemsOfEachKindAndSaysSo) {
    const LongRun run;
    const json whole = run.Data(ViewerPage::kDataCap);
    ASSERT_FALSE(whole.contains("truncated"));
    ASSERT_EQ(whole["frames"].size(), 4000u);
    ASSERT_EQ(whole["messages"].size(), 4000u);
    for (const std::size_t cap : {std::size_t{2000}, std::size_t{6000}, std::size_t{300000}}) {
        const json data = run.Data(cap);
        ASSERT_TRUE(data.is_object()) << cap;
        ASSERT_TRUE(data.contains("truncated")) << cap;
        const json& said = data["truncated"];
        EXPECT_EQ(said["capBytes"], cap);
        EXPECT_EQ(said["wholeRunIn"], json({"capture.jsonl"}));
        EXPECT_EQ(data["objects"].size(), 1u) << cap;
        std::size_t used = 0;
        // Each kind keeps a leading run of its items, as many as its share holds: the next one
        // would not have fitted.
        for (const auto& [kind, share] :
             {std::pair<std::string, std::size_t>{"frames", cap - cap / 4},
              {"log", cap / 10},
              {"messages", cap}}) {
            const json& kept = data[kind];
            const json& all = whole[kind];
            ASSERT_GT(kept.size(), 0u) << kind << " " << cap;
            ASSERT_LT(kept.size(), all.size()) << kind << " " << cap;
            // The kept items must be the first ones of the whole run, unchanged and without gaps.
            EXPECT_EQ(kept, json(std::vector<json>(all.begin(), all.begin() + kept.size())))
                << kind << " " << cap;
            EXPECT_EQ(said[kind]["kept"], kept.size());
            EXPECT_EQ(said[kind]["of"], all.size());
            const std::size_t limit = kind == "messages" ? cap : used + share;
            used += ItemBytes(kept);
            EXPECT_LE(used, limit) << kind << " " << cap;
            // The 1 is the comma before the next item. This lower bound catches a writer that
            // stops too early, as the check above catches one that goes over.
            EXPECT_GT(used + 1 + Dump(all[kept.size()]).size(), limit) << kind << " " << cap;
        }
        EXPECT_EQ(said["frames"]["untilMs"], data["frames"].back()["t"]);
        EXPECT_EQ(said["messages"]["untilMs"], data["messages"].back()["t_ms"]);
        // Log lines carry no time, so there is none to report for them.
        EXPECT_FALSE(said["log"].contains("untilMs"));
    }
}

TEST(ViewerPageTest, ARunWhoseItemsFillTheCapExactlyIsWholeAndOneByteLessCutsTheLastMessage) {
    const SmallRun run;
    const auto dataAt = [&run](std::size_t cap) {
        std::istringstream capture(run.capture);
        std::istringstream log(run.log);
        return EmbeddedData(
            PageOf({run.frames, run.played, log}, capture, run.summary, kPage, cap));
    };
    const json whole = dataAt(ViewerPage::kDataCap);
    // The cap is measured on the items of the three cut kinds. Objects, the model and the summary
    // are not part of this sum.
    const std::size_t items =
        ItemBytes(whole["frames"]) + ItemBytes(whole["log"]) + ItemBytes(whole["messages"]);
    EXPECT_EQ(dataAt(items), whole);
    const json cut = dataAt(items - 1);
    EXPECT_EQ(cut["frames"], whole["frames"]);
    EXPECT_EQ(cut["log"], whole["log"]);
    EXPECT_EQ(cut["messages"].size(), 2u);
    // Of the two messages kept, the call at 0 ms is the one with a time in the capture, which
    // agrees with `untilMs` being 0.
    EXPECT_EQ(cut["truncated"]["messages"], json({{"kept", 2}, {"of", 3}, {"untilMs", 0}}));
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
    // Column 4 of a trace row is joint 0, so the page and the trace must end on the same command.
    EXPECT_EQ(data["frames"].back()["commanded"][0], run.trace.back()[4]);
    EXPECT_EQ(data["summary"]["frames"], motion::kFrames);
    EXPECT_EQ(data["summary"]["finalAngles"][8], run.trace.back()[4 + 8]);
    EXPECT_TRUE(run.out.starts_with(data["summary"]["text"].get<std::string>().substr(0, 60)));
    EXPECT_NE(data["summary"]["text"].get<std::string>().find(
                  motion::DegreesText(motion::FinalAngles()[8])),
              std::string::npos);
    // Each capture line ends in a newline. Counting them shows that every line landed either in
    // `objects` or in `messages`.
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

// Joint 0's servo never starts: the joint stays where it stood while its commands move on, and
// the page shows where it stood from the first frame it was left behind.
TEST(ViewerPageTest, ARunWithAServoOffShowsWhereEachJointStoodFromTheFirstFrameItDiffered) {
    const simulator_test::SimulatorRun run =
        simulator_test::RunSimulator("servo_off", {"--fail-call", "Call#27", "--no-mcap"});
    ASSERT_EQ(run.exitCode, 3) << run.err;
    const json data = EmbeddedData(run.viewerText);
    ASSERT_EQ(data["frames"].size(), run.trace.size());
    std::size_t shown = 0;
    for (std::size_t f = 0; f < run.trace.size(); ++f) {
        // Starts from the commanded angles and replaces joint 0 alone, because the other eleven
        // servos run and follow their commands.
        std::vector<int64_t> stood(run.trace[f].begin() + 4, run.trace[f].end());
        stood[0] = 0;  // its initial angle
        const json& frame = data["frames"][f];
        // True while joint 0 is commanded to 0, where standing still and following look the same
        // and `played` is left out.
        if (stood[0] == run.trace[f][4]) {
            EXPECT_FALSE(frame.contains("played")) << "frame " << f;
        } else {
            ASSERT_TRUE(frame.contains("played")) << "frame " << f;
            EXPECT_EQ(frame["played"], json(stood)) << "frame " << f;
            ++shown;
        }
    }
    // Without this the loop would also pass on a motion that never moves joint 0.
    EXPECT_GT(shown, 0u);
    EXPECT_FALSE(data["frames"][0].contains("played")) << "the first frames stand as commanded";
}

TEST(ViewerPageTest, NoViewerWritesNoPageAndTheSameTraceAndCapture) {
    const simulator_test::SimulatorRun with = simulator_test::RunSimulator("with_viewer", {});
    const simulator_test::SimulatorRun without =
        simulator_test::RunSimulator("no_viewer", {"--no-viewer"});
    ASSERT_EQ(without.exitCode, 0) << without.err;
    EXPECT_TRUE(without.viewerText.empty());
    EXPECT_EQ(without.out.find("viewer.html"), std::string::npos);
    // Writing the page must not influence the run, so the trace and the capture have to match byte
    // for byte with and without it.
    EXPECT_EQ(without.traceText, with.traceText);
    EXPECT_EQ(without.captureText, with.captureText);
}

}  // namespace
