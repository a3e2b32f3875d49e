// The dissector names every field of every message a run captures, and shows as raw hex, with the
// reason, only what really does not decode.
#include "decode/capture_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture_lines.h"
#include "decode/decode_command.h"
#include "simulator_run.h"

namespace {

using host::decode::CaptureDecoder;
using nlohmann::json;

using capture_lines::Hex;
using capture_lines::kObjects;
using capture_lines::Message;
using capture_lines::Reply;

// A decoder that knows the usual objects.
CaptureDecoder Decoder() {
    // The decoder keeps state between lines: once it has read the object lines, later messages can
    // show names such as StanceDrill for object 6. The results of these first lines are not
    // needed.
    CaptureDecoder decoder;
    for (const char* line : kObjects) {
        decoder.DecodeLine(line);
    }
    return decoder;
}

// Decodes a whole simulator capture line by line and asks two things: that no line reports a
// problem, and that the message types listed at the end all turned up. The second check is needed
// because an empty or very short capture would pass the first.
TEST(CaptureDecoderTest, EveryLineOfARunDecodesWithNamedFields) {
    // The dummy pair adds the observer side of a connection within one object.
    const auto run = simulator_test::RunSimulator(
        "decode",
        {"--connect",
         "StanceDrill.Move.VCommandVectorData.S,StanceDrill.DummyObserver.DoNotConnect.O"});
    // The dummy observer keeps both buffers, so the motion stops short and the run says so.
    ASSERT_EQ(run.exitCode, 3) << run.err;
    // Starts without the usual objects, so names have to come from the capture itself. One decoder
    // reads all the lines, because a reply is decoded with the help of the request before it.
    CaptureDecoder decoder;
    std::istringstream lines(run.captureText);
    std::set<std::string> types;
    std::string line;
    while (std::getline(lines, line)) {
        const json decoded = decoder.DecodeLine(line);
        EXPECT_FALSE(decoded.contains("problem")) << decoded.dump();
        // A set, since only the presence of a type matters and not how often it occurs.
        types.insert(decoded["type"].get<std::string>());
    }
    for (const char* type :
         {"LifecycleEvent", "LifecycleReply", "RegisterServiceEntry", "RegisterServiceEntryReply",
          "OpenPrimitive", "OpenPrimitiveReply", "StartJointServo", "ConfigureJointServo",
          "ReadJointValue", "ReadJointValueReply", "ConnectRequest", "ConnectReply",
          "ControlMessage", "ControlReplyMessage", "NotifyBatch", "ReadyReport",
          "CleanUpServiceEntriesOf", "RegionCreate", "RegionAttach"}) {
        EXPECT_TRUE(types.contains(type)) << type;
    }
}

// Checks one field per case in messages built by hand. Message takes the sequence number, event,
// sender, receiver, selector and data; the last number before the data in Reply is the sequence
// number of the request it answers. Hex writes words, then text, then zeros up to a total size:
// Hex({12, 6, 1}, "hello", 256) is 12 bytes of words and 244 of padded text.
TEST(CaptureDecoderTest, FieldsCarryNamesAndValues) {
    const struct {
        // A reply's case puts its request first, because the reply can't be decoded alone.
        std::vector<std::string> lines;  // the last one is checked
        const char* type;
        // Looked up inside "fields", not from the top of the decoded line.
        json::json_pointer field;
        // Compared exactly, including numbers. For the joint reading, 1570796 is taken as
        // millionths of a radian: 1.570796 * 180 / pi gives 89.99998127603168 degrees. In the
        // NotifyMessageV10 case the byte count 23 covers a region item of 12 bytes and an inline
        // item of 8 bytes plus the 3 of "abc".
        json value;
    } cases[] = {
        {{Message(1, "call", 0, 6, 1, Hex({1, 0, 0, 0}))},
         "LifecycleEvent",
         "/event"_json_pointer,
         "start"},
        {{Message(1, "send", 4, 6, 5, Hex({261, 3, 4, 21, 2, 7, 9}))},
         "ReadyReport",
         "/observer_notify"_json_pointer,
         {{"object", "VVirtualRobot"}, {"selector", 21}, {"entry", "EffectorNotifyEntry"}}},
        {{Message(1, "send", 6, 4, 21, Hex({262, 6, 5, 0x00010001, 77, 1, 0, 2112}))},
         "NotifyBatch",
         "/entries/0"_json_pointer,
         {{"token", 77}, {"region", 1}, {"offset", 0}, {"size", 2112}}},
        {{Message(1, "send", 6, 6, 7, Hex({15, 6, 5, 2, 23, 2, 9, 64, 1, 3}, "abc"))},
         "NotifyMessageV10",
         "/items"_json_pointer,
         json::array({{{"kind", "ItemRegion"}, {"region", 9}, {"offset", 64}},
                      {{"kind", "ItemInline"}, {"size", 3}, {"data", "616263"}}})},
        {{Message(1, "send", 6, 6, 5, Hex({14, 4, 6, 7, 1, 9, 128}))},
         "ReadyReportV10",
         "/pairs/0"_json_pointer,
         {{"region", 9}, {"offset", 128}}},
        {{Message(1, "send", 6, 6, 4, Hex({256}))},
         "OldControlMessage",
         "/version"_json_pointer,
         "2.1"},
        {{Message(1, "call", 6, 3, 4, Hex({12, 6, 1}, "hello", 256))},
         "LogRecord",
         "/text"_json_pointer,
         "hello"},
        {{Message(1, "call", 6, 3, 4, Hex({12, 6, 1}, "hello", 256))},
         "LogRecord",
         "/sender"_json_pointer,
         "StanceDrill"},
        {{Message(1, "call", 6, 5, 1,
                  Hex({}, std::string("log.txt") + std::string(121, '\0'))
                      .append(Hex({0x301, 2, 16384})))},
         "FileOpen",
         "/flags"_json_pointer,
         {{"access", "write"},
          {"append", false},
          {"create", true},
          {"truncate", true},
          {"exclusive", false},
          {"value", 0x301}}},
        {{Message(1, "call", 6, 5, 5, Hex({}, "a", 128)), Reply(2, 5, 6, 1, Hex({0, 600, 0, 1}))},
         "FileStatReply",
         "/directory"_json_pointer,
         true},
        {{Message(1, "call", 6, 4, 9, Hex({1027, 1, 14, -1, -1, 0, 4, 0, 256}, "", 224)),
          Reply(2, 4, 6, 1, Hex({1027, 0, 14, -1, -1, 0, 16, 0, 1570796}, "", 224))},
         "ReadJointValueReply",
         "/angle_deg"_json_pointer,
         89.99998127603168},
        {{Message(1, "call", 6, 4, 9, Hex({1027, 1, 8, -1, -1, 0, 4, 0, 267}, "", 224))},
         "StartJointServo",
         "/joint"_json_pointer,
         "hind_right_knee"},
    };
    for (const auto& c : cases) {
        // A new decoder for each case, since the cases reuse sequence number 1 and a request left
        // from one could be taken for another's.
        CaptureDecoder decoder = Decoder();
        json decoded;
        for (const std::string& line : c.lines) {
            decoded = decoder.DecodeLine(line);
        }
        EXPECT_EQ(decoded["type"], c.type) << decoded.dump();
        // Stops the test before the lookup below, which would otherwise report a null field
        // instead of the decoder's reason.
        ASSERT_TRUE(decoded.contains("fields")) << decoded.dump();
        EXPECT_EQ(decoded["fields"][c.field], c.value) << decoded.dump();
    }
}

// Gives the decoder one broken line per case and expects the reason in "problem", the data under
// "raw" and no "fields". The cases cover wrong counts, sizes that disagree with the record, text
// without its NUL, unknown codes, replies without a request, and lines that are broken as JSON or
// hex.
TEST(CaptureDecoderTest, MalformedBytesStayRawWithTheReason) {
    // One byte too long: 16 bytes of words and 129 of name make 145, where the limit is 144.
    const std::string longName(129, 'x');
    // Many cases are wrong in one respect only. A NotifyBatch of 14 entries has its full 16 + 14 *
    // 16 = 240 bytes, so it is the count that is refused; one with 2 entries needs 16 + 2 * 16 =
    // 48 bytes but has 32. Items are numbered from 0: "item 1 of 2" is the second, missing because
    // the first uses up all 12 bytes. An inline item that claims 9 bytes has 4 left. Hex data must
    // match "size" and use lower-case digits.
    const struct {
        std::vector<std::string> lines;
        // Only a part of the reason, so the wording around it may change.
        const char* problem;
    } cases[] = {
        {{Message(1, "send", 6, 4, 21, Hex({262, 6, 5, 14}, "", 240))}, "entry count 14 is not 1"},
        {{Message(1, "send", 6, 4, 21, Hex({262, 6, 5, 2, 1, 1, 0, 8}))},
         "32 bytes where the record has 48"},
        {{Message(1, "send", 4, 6, 5, Hex({261, 3, 4, 21, 14}, "", 76))}, "token count 14"},
        {{Message(1, "send", 4, 6, 5, Hex({261, 3, 4, 21, -1}))}, "token count -1"},
        {{Message(1, "send", 6, 6, 7, Hex({15, 6, 5, 2, 12, 2, 9, 64}))},
         "item 1 of 2 lies beyond"},
        {{Message(1, "send", 6, 6, 7, Hex({15, 6, 5, 1, 12, 1, 9, 64}))}, "of kind 1 does not fit"},
        {{Message(1, "send", 4, 6, 4, Hex({99, 0}))}, "unknown message type 99"},
        {{Message(1, "send", 4, 6, 4, "0c00")}, "2 bytes hold no type word"},
        {{Message(1, "send_for_reply", 1, 6, 6, Hex({6, 0, 6, 4}, longName))}, "17 to 144"},
        {{Message(1, "send_for_reply", 1, 6, 6, Hex({6, 0, 6, 4}, "abc"))},
         "name has no terminating NUL"},
        {{Message(1, "call", 6, 4, 9, Hex({1027, 1, 9, -1, -1, 0, 4, 0, 256}, "", 224))},
         "unknown primitive request code 9"},
        {{Message(1, "call", 6, 4, 9, Hex({1027, 1, 11, -1, -1, 0, 4, 0, 256}, "", 224))},
         "payload of 4 bytes where it needs 16"},
        {{Message(1, "call", 6, 3, 4, Hex({12, 6, 1}, std::string(244, 'a')))},
         "text has no terminating NUL"},
        {{Message(1, "call", 6, 1, 4, Hex({9, 6, 4}, "a", 100))},
         "100 bytes where the record has 140"},
        {{Message(1, "call", 0, 6, 0, Hex({0, 0, 0}))}, "12 bytes where the record has 16"},
        {{Reply(2, 1, 6, 1, Hex({2, 0}))}, "answers no request"},
        {{Message(1, "call", 6, 4, 4, Hex({1024}, "a", 132)), Reply(2, 4, 6, 1, Hex({1025, 0}))},
         "8 bytes where the record has 12"},
        {{R"({"seq":1,"t_ms":0,"event":"send","from":6,"to":4,"sel":21,"size":3,"data":"0a0b"})"},
         "data is not 3 bytes of hex"},
        {{R"({"seq":1,"t_ms":0,"event":"send","from":6,"to":4,"sel":21,"size":3,"data":"0a0bg0"})"},
         "data is not 3 bytes of hex"},
        {{R"({"seq":1,"t_ms":0,"event":"send","from":6,"to":4,"sel":21,"size":3,"data":"0A0B0C"})"},
         "data is not 3 bytes of hex"},
        {{R"({"seq":1,"t_ms":0,"event":"send","from":6,"to":4,"size":0,"data":""})"},
         "needs seq, t_ms, from, to, sel"},
        {{"{not json"}, "not a JSON object"},
        {{R"({"event":"launch"})"}, "unknown event 'launch'"},
    };
    for (const auto& c : cases) {
        CaptureDecoder decoder = Decoder();
        json decoded;
        for (const std::string& line : c.lines) {
            decoded = decoder.DecodeLine(line);
        }
        // Without a "problem" the string conversion below would throw, so the test stops here and
        // prints the line.
        ASSERT_TRUE(decoded.contains("problem")) << decoded.dump();
        EXPECT_NE(decoded["problem"].get<std::string>().find(c.problem), std::string::npos)
            << decoded["problem"] << " / " << c.problem;
        // A message that fails halfway must not show the fields read up to then.
        EXPECT_FALSE(decoded.contains("fields"));
        EXPECT_TRUE(decoded.contains("raw")) << decoded.dump();
    }
}

// A field the kernel adds to its lines is kept as it is, in the decoded line and its text; one of
// the keys decode writes itself cannot come from the line.
TEST(CaptureDecoderTest, FieldsDecodeDoesNotReadAreKeptAndShown) {
    // The extra key is "in" in each case. The third line also brings its own "entry" and "fields",
    // which must not reach the text, and its empty data makes it undecodable, so the extra key has
    // to survive that too. The last one inserts the key at position 1, just after the opening
    // brace of a finished line.
    const struct {
        std::string line;
        const char* text;
    } cases[] = {
        {R"({"event":"object","oid":7,"name":"Walker","in":3})", "object 7 Walker in=3"},
        {R"({"event":"region_create","oid":6,"rid":2,"size":64,"in":3})",
         R"(RegionCreate "StanceDrill" region=2 size=64 in=3)"},
        {R"({"seq":1,"t_ms":0,"event":"send","from":6,"to":3,"sel":9,"size":0,"data":"","in":3,)"
         R"("entry":"Forged","fields":{"a":1}})",
         "#1 0ms send StanceDrill -> VSystemLogger:9 in=3 Undecoded RAW  (0 bytes hold no type "
         "word)"},
        {Message(1, "call", 6, 4, 4, Hex({1024}, "a", 132)).insert(1, R"("in":5,)"),
         R"(#1 0ms call StanceDrill -> VVirtualRobot.OpenPrimitive in=5 OpenPrimitive locator="a")"},
    };
    for (const auto& c : cases) {
        CaptureDecoder decoder = Decoder();
        const json decoded = decoder.DecodeLine(c.line);
        // The default 0 stands for a lost key; it can't pass by accident, as the lines carry 3 or
        // 5.
        EXPECT_EQ(decoded.value("in", 0), json::parse(c.line)["in"]) << decoded.dump();
        // The whole text is compared, so a forged value or a moved extra key would show.
        EXPECT_EQ(host::decode::TextOf(decoded), c.text);
    }
}

// Runs DecodeStream twice over one file: first as JSON with a type filter while the file still
// grows, then as text with an object filter over the finished file. The second run relies on what
// the first one's callback appended.
TEST(DecodeCommandTest, FiltersPickObjectsAndTypesAndFollowReadsWhatIsAppended) {
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / "decode_follow.jsonl";
    {
        // The inner block closes the file, so everything is written out before the reader opens
        // it.
        std::ofstream file(path);
        for (const char* line : kObjects) {
            file << line << '\n';
        }
        file << Message(1, "call", 0, 6, 0, Hex({0, 0, 0, 0})) << '\n';
        file << Message(2, "call", 6, 3, 4, Hex({12, 6, 1}, "x", 256)) << '\n';
        // Written without a newline, as a reader may find it while the writer is halfway; it must
        // be decoded once, when its end arrives.
        file << Message(3, "call", 6, 4, 4,
                        Hex({1024}, "PRM:/r4/c1-Joint2:41", 132));  // no end yet
    }
    host::decode::DecodeSettings settings;
    settings.json = true;
    settings.types = {"LogRecord", "OpenPrimitive", "OpenPrimitiveReply"};
    std::ifstream in(path);
    std::ostringstream out;
    int waits = 0;
    // The callback runs when the input has no more to give: true means look again, false means
    // stop.
    host::decode::DecodeStream(in, settings, out, [&] {
        if (++waits == 1) {  // the writer finishes its line and adds the answer
            // Opened for appending, since truncating would take away what the reader has already
            // passed.
            std::ofstream file(path, std::ios::app);
            file << "\n" << Reply(4, 4, 6, 3, Hex({1025, 0, 256})) << '\n';
            return true;
        }
        return false;
    });
    std::vector<json> decoded;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        decoded.push_back(json::parse(line));
    }
    // Messages 2, 3 and 4 remain; the object lines and the LifecycleEvent are filtered out. A
    // third result shows that reading went on after the first end of the file.
    ASSERT_EQ(decoded.size(), 3u) << out.str();
    EXPECT_EQ(decoded[0]["type"], "LogRecord");
    EXPECT_EQ(decoded[1]["fields"]["locator"], "PRM:/r4/c1-Joint2:41");
    EXPECT_EQ(decoded[2]["fields"]["joint"], "front_left_hip_pitch");

    // Clears the type filter and the JSON output as well, so only the object filter applies below.
    settings = {};
    settings.objects = {"VSystemLogger"};
    // A fresh stream, as the first one already stands at the end of the file.
    std::ifstream again(path);
    std::ostringstream text;
    // Without a callback the decoding ends with the file. The filter keeps the object's own line
    // and message 2, which it receives; the other messages run between other objects.
    host::decode::DecodeStream(again, settings, text);
    EXPECT_EQ(text.str(),
              "object 3 VSystemLogger\n"
              "#2 0ms call StanceDrill -> VSystemLogger.Log LogRecord priority=1 "
              "sender=\"StanceDrill\" text=\"x\"\n");
}

}  // namespace

namespace {

// Runs the command on a small capture with filters that match and filters that don't. A name that
// matches nothing must give exit status 2 and one line on the error stream, naming the filter and
// listing what the capture could have matched.
TEST(DecodeCommandTest, AFilterThatNamesNothingInTheCaptureIsSaidWithWhatItHolds) {
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / "decode_unmatched.jsonl";
    {
        std::ofstream file(path);
        for (const char* line : kObjects) {
            file << line << '\n';
        }
        // The only message, so the capture's types are LogRecord and the Object of the lines
        // above.
        file << Message(1, "call", 6, 3, 4, Hex({12, 6, 1}, "x", 256)) << '\n';
    }
    // In the last case "StanceDrill" matches and "Stancedrill" does not: names are compared with
    // their case, and a single unmatched name is enough to fail.
    const struct {
        std::vector<std::string> objects, types;
        int exit;
        std::string said;
    } cases[] = {
        {{"VSystemLogger"}, {"LogRecord"}, 0, ""},
        {{"JointRecorder"}, {}, 2, "quadsim decode: --object JointRecorder matches nothing in "},
        {{}, {"NotifyBatch"}, 2, "quadsim decode: --type NotifyBatch matches nothing in "},
        {{"StanceDrill", "Stancedrill"}, {}, 2, "--object Stancedrill matches nothing"},
    };
    for (const auto& c : cases) {
        host::sim::DecodeSettings settings;
        settings.file = path.string();
        settings.objects = c.objects;
        settings.types = c.types;
        std::ostringstream out, err;
        EXPECT_EQ(host::decode::RunDecode(settings, out, err), c.exit) << err.str();
        // A run that matches must leave the error stream empty, and there is no message to check
        // further.
        if (c.said.empty()) {
            EXPECT_EQ(err.str(), "");
            continue;
        }
        const std::string said = err.str();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // One newline means one line, even when several filters were given.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // The list follows the kind of filter that failed, types or objects, and is sorted by
        // name. Objects count even if they only have an object line: VServiceManager is listed
        // though no message here involves it.
        const std::string holds = c.objects.empty() ? "; its message types: LogRecord, Object\n"
                                                    : "; its objects: FileSystemManager, "
                                                      "StanceDrill, VServiceManager, "
                                                      "VSystemLogger, VVirtualRobot\n";
        EXPECT_NE(said.find(holds), std::string::npos) << said;
    }
}

}  // namespace
