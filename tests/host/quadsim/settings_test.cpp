// What the simulator accepts on its command line, and the one clear message for what it does not.
#include "quadsim/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "motion_figures.h"

namespace {

using namespace host::sim;

// The words are views, so text built at run time has to stay alive until the call returns. The
// result holds one of several kinds (settings of a run, of decode or of model, an error, or a help
// text), so the tests ask which it is before std::get, which throws on the wrong one.
ParsedSettings Parse(std::vector<std::string_view> words) {
    return ParseSettings(words);
}

TEST(SettingsTest, DefaultsMakeTheBareCommandUseful) {
    // No words at all is a valid command line: it gives a run with the defaults below, not an
    // error or the help.
    const auto parsed = Parse({});
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed));
    const Settings& s = std::get<Settings>(parsed);
    // A value-initialized array is twelve zeros, so this asks that each joint angle starts at 0.
    EXPECT_EQ(s.initialAnglesDegrees, (std::array<double, 12>{}));
    EXPECT_EQ(s.framePeriodMs, 8u);
    EXPECT_FALSE(s.realTime);
    EXPECT_TRUE(s.extraConnections.empty());
    EXPECT_FALSE(s.connectAfterStart);
    EXPECT_EQ(s.starts, 1u);
    EXPECT_EQ(s.minimumHeapRequest, 16384u);
    EXPECT_EQ(s.outDir, "out");
    EXPECT_FALSE(s.failCall.has_value());
    EXPECT_FALSE(s.countCalls);
}

TEST(SettingsTest, AFailedCallIsPlannedByNumberOrByNameWithAnOptionalStatus) {
    // The two forms fill the same plan. A bare number leaves the call null and counts calls of all
    // kinds: '186:5' is the 186th call, answered with 5. A name counts calls of that kind:
    // 'Send#3:-2' is the third Send, answered with -2. Left out, #K is 1 and the status is -7, so
    // 'Call' means the first Call with -7.
    const struct {
        const char* value;
        const char* call;  // null: the n-th call of any kind
        uint64_t n;
        int32_t status;
    } cases[] = {{"12", nullptr, 12, -7},
                 {"1:-13", nullptr, 1, -13},
                 {"186:5", nullptr, 186, 5},
                 {"Call", "Call", 1, -7},
                 {"Send#3:-2", "Send", 3, -2},
                 {"WaitReply#12", "WaitReply", 12, -7},
                 {"ConsoleRead:4", "ConsoleRead", 1, 4}};
    for (const auto& c : cases) {
        // A flag follows the value so that each case also shows the reading going on properly
        // after it.
        const auto parsed = Parse({"--fail-call", c.value, "--count-calls"});
        ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << c.value;
        const Settings& s = std::get<Settings>(parsed);
        ASSERT_TRUE(s.failCall.has_value());
        // Whether there is a call must agree before its name is read: the next lines go through
        // the pointer, and an assertion that fails here ends the test before a null one is
        // followed.
        ASSERT_EQ(s.failCall->call != nullptr, c.call != nullptr) << c.value;
        if (c.call != nullptr) {
            EXPECT_EQ(s.failCall->call->name, c.call);
        }
        EXPECT_EQ(s.failCall->n, c.n);
        EXPECT_EQ(s.failCall->status, c.status);
        EXPECT_TRUE(s.countCalls);
    }
}

// Most settings of a run, in both forms.
const std::vector<std::string_view> kManySettings = {
    "--initial-angles=1,2,3,4,5,6,7,8,9,10,11,-180",
    "--frame-ms",
    "4",
    "--realtime",
    "--connect",
    "StanceDrill.Move.VCommandVectorData.S,"
    "StanceDrill.DummyObserver.DoNotConnect.O",
    "--connect=A.S,B.O",
    "--connect-after-start",
    "--starts=3",
    "--time-limit-ms",
    "5000",
    "--heap-bytes",
    "32768",
    "--out",
    "elsewhere",
    "--sandbox",
    "box",
    "--no-mcap",
    "--dds",
    "--dds-domain",
    "7",
    "--dds-wait-readers=2"};

TEST(SettingsTest, EverySettingTakesItsValueInEitherForm) {
    // The same list is a case of the test that compares the table with the full parser, marked
    // there as read from the table. A word added to it must therefore be one the table takes, or
    // that test fails.
    const auto parsed = Parse(kManySettings);
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed))
        << std::get<SettingsError>(parsed).message;
    const Settings& s = std::get<Settings>(parsed);
    // The last and the first value together show that the list keeps its order. -180 is also the
    // end of the range: it is taken, while 180.5 is refused among the bad settings.
    EXPECT_EQ(s.initialAnglesDegrees[11], -180.0);
    EXPECT_EQ(s.initialAnglesDegrees[0], 1.0);
    EXPECT_EQ(s.framePeriodMs, 4u);
    EXPECT_TRUE(s.realTime);
    // Unlike --out or --frame-ms, --connect may be repeated and its values add up. The first came
    // as a word of its own (two adjacent literals that the language joins at the comma), the
    // second after '='.
    ASSERT_EQ(s.extraConnections.size(), 2u);
    // One connection is checked by its observer and the other by its subject, so both sides of the
    // split at the comma are seen.
    EXPECT_EQ(s.extraConnections[0].observer, "StanceDrill.DummyObserver.DoNotConnect.O");
    EXPECT_EQ(s.extraConnections[1].subject, "A.S");
    EXPECT_TRUE(s.connectAfterStart);
    EXPECT_EQ(s.starts, 3u);
    EXPECT_EQ(s.timeLimitMs, 5000u);
    EXPECT_EQ(s.minimumHeapRequest, 32768u);
    EXPECT_EQ(s.outDir, "elsewhere");
    EXPECT_EQ(s.sandboxDir, "box");
    EXPECT_TRUE(s.noMcap);
    // The list needs --dds itself: without it the domain and the number of readers to wait for
    // would be refused as having no effect.
    EXPECT_TRUE(s.dds);
    EXPECT_EQ(s.ddsDomain, 7u);
    EXPECT_EQ(s.ddsWaitReaders, 2u);
    // 'none' is a word of its own meaning, not an object's name: it leaves the list empty. It
    // comes with --dds because it is refused without it.
    const auto none = Parse({"--objects", "none", "--dds"});
    ASSERT_TRUE(std::holds_alternative<Settings>(none)) << std::get<SettingsError>(none).message;
    EXPECT_TRUE(std::get<Settings>(none).objects.empty());
    const auto ros2 = Parse({"--mcap-profile=ros2"});
    ASSERT_TRUE(std::holds_alternative<Settings>(ros2));
    EXPECT_EQ(std::get<Settings>(ros2).mcapProfile, Settings::McapProfile::Ros2);
}

TEST(SettingsTest, TheDefaultTimeLimitLeavesRoomForTheWholeMotionAtASlowFramePeriod) {
    // The expected limit is the larger of the default and twice the motion's frames times the
    // frame period. With, say, 1000 frames and a default of 60000 ms, the division gives 30: at 30
    // ms the motion twice over takes 60000 ms and the default stays, at 31 ms it takes 62000 ms
    // and the limit grows to that. The division rounds down, so the next period up is sure not to
    // fit.
    const uint64_t motionFrames = test_support::motion::kFrames;
    // The slowest frame period whose motion, twice over, still fits in the default limit.
    const uint64_t lastFitting = kDefaultTimeLimitMs / (2 * motionFrames);
    // Both texts are named variables because the cases hold views of them; a temporary would be
    // gone before the loop parses it. The two periods must also lie within the 1 to 1000 that
    // --frame-ms takes, or the cases would get errors instead of settings.
    const std::string fits = std::to_string(lastFitting);
    const std::string slower = std::to_string(lastFitting + 1);
    struct Case {
        std::vector<std::string_view> words;
        uint64_t limitMs;
    };
    // The first three cases sit on both sides of the point where the default stops being enough.
    // The last shows that a given limit is kept as it is, even where it is far too short for the
    // motion at that period.
    const Case cases[] = {
        {{}, kDefaultTimeLimitMs},
        {{"--frame-ms", fits}, kDefaultTimeLimitMs},
        {{"--frame-ms", slower}, 2 * motionFrames * (lastFitting + 1)},
        {{"--frame-ms", "1000"}, 2 * motionFrames * 1000},
        {{"--frame-ms", "1000", "--time-limit-ms", "5000"}, 5000},  // a limit given holds
    };
    for (const Case& c : cases) {
        const auto parsed = Parse(c.words);
        ASSERT_TRUE(std::holds_alternative<Settings>(parsed));
        EXPECT_EQ(std::get<Settings>(parsed).timeLimitMs, c.limitMs) << c.words.size();
    }
}

TEST(SettingsTest, BadSettingsGetOneClearMessage) {
    // 126 letters and '.S' make a subject of 128 characters that is well formed otherwise, so its
    // length is the one thing left to refuse.
    const std::string longSubject = std::string(126, 'x') + ".S,B.O";
    // Angles are counted from 1 in the messages, so 'value 12' is index 11. A setting's own value
    // is judged before what it depends on: a physics step of 3 ms is refused because 8 is no
    // multiple of 3, though --physics is missing too, while 2 ms divides 8 and so gets as far as
    // 'no effect without --physics'. Likewise 0.0125 ms fails as 12.5 microseconds, no whole
    // number of them.
    const struct {
        std::vector<std::string_view> words;
        std::string message;
    } cases[] = {
        {{"--initial-angles", "1,2,3"}, "needs 12 comma-separated degrees, got 3"},
        {{"--initial-angles", "0,0,0,0,0,0,0,0,0,0,0,0,0"}, "got 13"},
        {{"--initial-angles", "0,0,0,0,0,0,0,0,0,0,0,180.5"}, "value 12 '180.5'"},
        {{"--initial-angles", "0,0,0,0,0,nan,0,0,0,0,0,0"}, "value 6 'nan'"},
        {{"--initial-angles", "0,0,0,0,0,0,0,inf,0,0,0,0"}, "value 8 'inf'"},
        {{"--initial-angles", "0,0,0,0,0,0,0,0,0,0,,0"}, "value 11 ''"},
        {{"--initial-angles", "0,0,0,0,0,0,0,0,0,0,1x,0"}, "value 11 '1x'"},
        {{"--initial-angles", "0x10,0,0,0,0,0,0,0,0,0,0,0"}, "value 1 '0x10'"},
        {{"--initial-angles", "0,0x1p4,0,0,0,0,0,0,0,0,0,0"}, "value 2 '0x1p4'"},
        {{"--initial-angles", "0,0,+-1,0,0,0,0,0,0,0,0,0"}, "value 3 '+-1'"},
        {{"--initial-angles", "0,0,0, 1,0,0,0,0,0,0,0,0"}, "value 4 ' 1'"},
        {{"--initial-angles", "0,0,0,0,1e400,0,0,0,0,0,0,0"}, "value 5 '1e400'"},
        {{"--initial-angles"}, "--initial-angles: 1 required D0,...,D11 missing"},
        {{"--frame-ms", "0"}, "--frame-ms needs a whole number from 1 to 1000, got '0'"},
        {{"--frame-ms", "-8"}, "got '-8'"},
        {{"--frame-ms", "0x10"}, "got '0x10'"},
        {{"--dds-domain", "233"}, "--dds-domain needs a whole number from 0 to 232"},
        {{"--dds-wait-readers", "65"}, "from 0 to 64"},
        {{"--physics-step-ms", "0.0005"}, "--physics-step-ms needs milliseconds from 0.01"},
        {{"--physics-step-ms", "0.0125"}, "in whole microseconds, got '0.0125'"},
        {{"--physics-step-ms", "3"}, "must divide the frame period of 8 ms into whole steps"},
        {{"--tolerance-deg", "0"}, "--tolerance-deg needs degrees above 0"},
        {{"model", "--format", "sdf"}, "--format needs urdf, json or mjcf, got 'sdf'"},
        {{"--dds-domain", "7"}, "--dds-domain has no effect without --dds"},
        {{"--dds-wait-readers=1", "--realtime"}, "--dds-wait-readers has no effect without --dds"},
        {{"--child-timeout-ms", "100"}, "--child-timeout-ms has no effect without --isolate"},
        {{"--tolerance-deg", "5"}, "--tolerance-deg has no effect without --physics"},
        {{"--physics-step-ms", "2"}, "--physics-step-ms has no effect without --physics"},
        {{"--frame-ms", "4", "--frame-ms=5"}, "--frame-ms is given more than once"},
        {{"--out", "a", "run", "--out", "b"}, "--out is given more than once"},
        {{"--realtime", "--realtime"}, "--realtime is given more than once"},
        {{"--frame-ms", "4", "5"}, "5"},
        {{"--starts", "two"}, "--starts needs a whole number"},
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"--realtime=yes"}, "--realtime takes no value"},
        {{"--connect", "A.S"}, "--connect needs SUBJECT,OBSERVER"},
        {{"--connect", "A.O,B.S"}, "--connect needs SUBJECT,OBSERVER"},
        {{"--connect", "A.S,B.O,C.O"}, "--connect needs SUBJECT,OBSERVER"},
        {{"--connect", ".S,B.O"}, "--connect needs SUBJECT,OBSERVER"},
        {{"--connect", "A B.S,B.O"}, "--connect needs SUBJECT,OBSERVER"},
        {{"--connect", longSubject}, "--connect needs SUBJECT,OBSERVER"},
        {{"--out", ""}, "--out needs a directory"},
        {{"--sandbox", "/dev/null"}, "'/dev/null' is not a directory"},
        {{"--sandbox", "/proc"}, "'/proc' lies in the kernel's /proc or /sys"},
        {{"--sandbox", "/sys/kernel"}, "lies in the kernel's /proc or /sys"},
        {{"--sandbox", ""}, "--sandbox needs a directory"},
        {{"decode"}, "FILE is required"},
        {{"decode", "a", "b"}, "b"},
        {{"--frame-ms", "4", "decode", "c.jsonl"}, "decode takes none of the simulation's"},
        {{"decode", "c.jsonl", "--frame-ms", "4"}, "--frame-ms"},
        {{"decode", "c.jsonl", "--json", "--json"}, "--json is given more than once"},
        {{"decode", "c.jsonl", "--follow=1"}, "--follow takes no value"},
        {{"--follow=1"}, "--follow takes no value"},  // decode's flag, decode not named
        {{"--out", "x", "model"}, "model takes none of the simulation's settings"},
        {{"decode", "c.jsonl", "--type="}, "--type: 1 required TYPE missing"},
        {{"--fail-call", "0"}, "--fail-call needs N[:STATUS]"},
        {{"--fail-call", "3:0"}, "got '3:0'"},
        {{"--fail-call", "3:"}, "got '3:'"},
        {{"--fail-call", "3:-7x"}, "got '3:-7x'"},
        {{"--fail-call", ":-7"}, "got ':-7'"},
        {{"--fail-call", "0x3"}, "got '0x3'"},
        {{"--fail-call", "Nope#2"},
         "--fail-call names no gate or system call 'Nope'; the names are RuntimeSetUp, "
         "RuntimeTearDown, Call,"},
        {{"--fail-call", "call"},
         "GetPageSize, RegisterEntryTable, EntryTableReady, WaitReply, "
         "ConsoleWrite, ConsoleRead"},
        {{"--fail-call", "Call#0"}, "NAME[#K][:STATUS]: N and K whole numbers from 1"},
        {{"--fail-call", "Call#"}, "got 'Call#'"},
        {{"--fail-call", "Send#2x:-2"}, "got 'Send#2x:-2'"},
        {{"--fail-call", "Send:0"}, "got 'Send:0'"},
        {{"--fail-call", "1", "--fail-call", "2"}, "--fail-call is given more than once"},
        {{"--objects", "none"}, "--objects none needs --dds"},
        {{"--mcap-profile", "ros1"}, "--mcap-profile needs json or ros2, got 'ros1'"},
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.words);
        ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed)) << c.message;
        // The expected text is a part of the message, so a case gives just what tells its error
        // apart. A reworded message fails here only if it loses that part.
        EXPECT_NE(std::get<SettingsError>(parsed).message.find(c.message), std::string::npos)
            << std::get<SettingsError>(parsed).message;
    }
}

// Plain words of a run are read straight from the settings' table, all others by the full
// parser: the two agree on every result and every error, and the table reads what it should.
TEST(SettingsTest, PlainWordsReadFromTheTableAgreeWithTheFullParser) {
    // Plain does not mean valid: the table finds bad numbers, repeated settings and missing
    // companions itself and must word them as the parser does. What it hands over are words whose
    // reading is less direct, such as a missing or empty value, one that starts with '-' or is a
    // command's name, a flag given a value, an unknown word, help, and the commands themselves.
    const struct {
        std::vector<std::string_view> words;
        bool plain;  // read from the table, not left to the parser
    } cases[] = {
        {{}, true},
        {{"--frame-ms", "4", "--realtime", "--out=o", "--no-mcap", "--no-viewer"}, true},
        {kManySettings, true},
        {{"--fail-call", "Send#2:-3", "--count-calls", "--mcap-profile=ros2"}, true},
        {{"--objects", "none", "--dds"}, true},
        {{"--objects=StanceDrill,Other", "--isolate", "--child-timeout-ms", "100"}, true},
        {{"--physics", "--physics-step-ms", "0.5", "--tolerance-deg=1.5"}, true},
        {{"--out=a=b", "--frame-ms", "1000"}, true},
        // Errors found from the table.
        {{"--frame-ms", "0"}, true},
        {{"--frame-ms", "4", "--frame-ms=5"}, true},
        {{"--realtime", "--realtime"}, true},
        {{"--starts", "two"}, true},
        {{"--initial-angles", "1,2"}, true},
        {{"--dds-domain", "7"}, true},
        {{"--objects", "none"}, true},
        {{"--objects", "A,B"}, true},
        {{"--physics-step-ms", "3", "--physics"}, true},
        {{"--fail-call", "Nope"}, true},
        {{"--sandbox", "/proc"}, true},
        // Left to the parser.
        {{"--frame-ms"}, false},
        {{"--realtime=yes"}, false},
        {{"--follow=1"}, false},
        {{"--out="}, false},
        {{"--out", ""}, false},
        {{"--out", "-x"}, false},
        {{"--out", "--realtime"}, false},
        {{"--out", "run"}, false},
        {{"--out", "decode", "c.jsonl"}, false},
        {{"--bogus"}, false},
        {{"--"}, false},
        {{"stray"}, false},
        {{"run", "--frame-ms", "4"}, false},
        {{"--frame-ms", "4", "--help"}, false},
        {{"-h"}, false},
        {{"--version"}, false},
        {{"--json"}, false},
        {{"decode", "c.jsonl", "--json"}, false},
        {{"model", "--format=mjcf"}, false},
    };
    for (const auto& c : cases) {
        const std::string words = testing::PrintToString(c.words);
        // An empty optional means the words were handed over, not that they were wrong; an error
        // found from the table comes back as a value.
        const std::optional<ParsedSettings> plain = ParsePlainRunSettings(c.words);
        ASSERT_EQ(plain.has_value(), c.plain) << words;
        const ParsedSettings full = ParseSettingsWithParser(c.words);
        const ParsedSettings parsed = Parse(c.words);
        // Both the usual entry and the table's own result are held against the full parser. Where
        // the table gave none, the usual result takes its place and is compared twice, so the
        // pointer is never null.
        for (const ParsedSettings* result : {&parsed, plain ? &*plain : &parsed}) {
            // Once the kinds are known to agree, the std::get calls on the full result below
            // cannot throw.
            ASSERT_EQ(result->index(), full.index()) << words;
            if (const auto* settings = std::get_if<Settings>(result)) {
                // Equality is what Settings' own operator says, so a field added there takes part
                // in this comparison only if that operator covers it.
                EXPECT_TRUE(*settings == std::get<Settings>(full)) << words;
            } else if (const auto* error = std::get_if<SettingsError>(result)) {
                // Here the whole message must match, not a part of it as among the bad settings: a
                // user must not be able to tell which of the two read the words. Results for
                // decode and model are compared by kind alone; their fields are checked in the
                // test of the commands.
                EXPECT_EQ(error->message, std::get<SettingsError>(full).message) << words;
            } else if (const auto* help = std::get_if<ShowHelp>(result)) {
                EXPECT_EQ(help->text, std::get<ShowHelp>(full).text) << words;
            }
        }
    }
}

TEST(SettingsTest, SandboxMustBeAPlainDirectory) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "sandbox_setting";
    // Leftovers of an earlier run that stopped midway must go first: making a symbolic link throws
    // if its name is already there.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "plain");
    // One link leads into the kernel's files under a path that does not show it, the other to a
    // directory that would be accepted by its own name. Both are refused, so it is the link itself
    // that counts, not where it leads.
    std::filesystem::create_directory_symlink("/proc/self", dir / "into-proc");
    std::filesystem::create_directory_symlink(dir / "plain", dir / "into-plain");
    const std::string plain = (dir / "plain").string();
    // Nothing is ever made at this path: a sandbox that does not exist yet is an accepted setting.
    const std::string missing = (dir / "missing").string();
    for (const std::string& accepted : {plain, missing}) {
        const std::vector<std::string_view> words = {"--sandbox", accepted};
        const auto parsed = Parse(words);
        ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << accepted;
        // The directory is kept as it was written, not turned into some other form of the path.
        EXPECT_EQ(std::get<Settings>(parsed).sandboxDir, accepted);
    }
    for (const char* link : {"into-proc", "into-plain"}) {
        const std::string path = (dir / link).string();
        const auto parsed = Parse({"--sandbox", path});
        ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed)) << path;
        EXPECT_NE(std::get<SettingsError>(parsed).message.find("is a symbolic link"),
                  std::string::npos);
    }
    // Removing the tree deletes the links themselves and does not follow them, so what they point
    // to under /proc is left alone.
    std::filesystem::remove_all(dir);
}

TEST(SettingsTest, RunIsTheDefaultCommandAndDecodeHasItsOwnSettings) {
    // Naming the command gives the same kind of result as leaving it out.
    const auto run = Parse({"run", "--frame-ms", "4", "--realtime"});
    ASSERT_TRUE(std::holds_alternative<Settings>(run));
    EXPECT_EQ(std::get<Settings>(run).framePeriodMs, 4u);
    EXPECT_TRUE(std::get<Settings>(run).realTime);

    // FILE may stand between the options. The two --type values, one in each form, are collected
    // in the order given, and --object fills a list in the same way.
    const auto decode = Parse({"decode", "--json", "out/capture.jsonl", "--object", "StanceDrill",
                               "--type=NotifyBatch", "--type", "ReadyReport", "--follow"});
    ASSERT_TRUE(std::holds_alternative<DecodeSettings>(decode))
        << std::get<SettingsError>(decode).message;
    const DecodeSettings& d = std::get<DecodeSettings>(decode);
    EXPECT_EQ(d.file, "out/capture.jsonl");
    EXPECT_TRUE(d.json);
    EXPECT_TRUE(d.follow);
    EXPECT_EQ(d.objects, std::vector<std::string>{"StanceDrill"});
    EXPECT_EQ(d.types, (std::vector<std::string>{"NotifyBatch", "ReadyReport"}));

    using Format = ModelSettings::Format;
    // Bare 'model' gives URDF, and --json is a short form of --format json. The list is a
    // temporary, which the loop keeps alive until it ends, so the references bound to its pairs
    // stay good.
    for (const auto& [words, format] :
         std::vector<std::pair<std::vector<std::string_view>, Format>>{
             {{"model"}, Format::Urdf},
             {{"model", "--json"}, Format::Json},
             {{"model", "--format", "mjcf"}, Format::Mjcf},
             {{"model", "--format=urdf"}, Format::Urdf}}) {
        const auto model = Parse(words);
        ASSERT_TRUE(std::holds_alternative<ModelSettings>(model)) << words.back();
        EXPECT_EQ(std::get<ModelSettings>(model).format, format) << words.back();
    }
    const auto physics = Parse({"--physics", "--physics-step-ms", "0.5", "--tolerance-deg", "1.5"});
    ASSERT_TRUE(std::holds_alternative<Settings>(physics));
    EXPECT_TRUE(std::get<Settings>(physics).physics);
    // The step is given in milliseconds but stored in whole microseconds: 0.5 becomes 500, which
    // divides the default frame of 8 ms into 16 steps.
    EXPECT_EQ(std::get<Settings>(physics).physicsStepUs, 500U);
    EXPECT_EQ(std::get<Settings>(physics).toleranceDeg, 1.5);
}

TEST(SettingsTest, HelpDocumentsEverySettingWithItsDefault) {
    // This text is the measure for each way of asking. In the last of them help wins over an
    // unknown word that would otherwise be an error.
    const std::string help = HelpText();
    // Asked for alone the help is made without the parser, otherwise by it: the same text.
    for (const std::vector<std::string_view>& words :
         std::vector<std::vector<std::string_view>>{{"--help"},
                                                    {"-h"},
                                                    {"run", "-h"},
                                                    {"--frame-ms", "4", "--help"},
                                                    {"--help", "--what"}}) {
        const auto parsed = Parse(words);
        ASSERT_TRUE(std::holds_alternative<ShowHelp>(parsed)) << words.back();
        EXPECT_EQ(std::get<ShowHelp>(parsed).text, help) << words.size() << " words";
    }
    // decode answers with a help text of its own, so its options are looked for there and not in
    // the general one.
    const auto decodeHelp = Parse({"decode", "--help"});
    ASSERT_TRUE(std::holds_alternative<ShowHelp>(decodeHelp));
    for (const char* option : {"FILE", "--json", "--object NAME", "--type TYPE", "--follow"}) {
        EXPECT_NE(std::get<ShowHelp>(decodeHelp).text.find(option), std::string::npos) << option;
    }
    for (const char* command : {"run ", "decode "}) {
        EXPECT_NE(help.find(command), std::string::npos) << command;
    }
    // The blank after '--connect' matters: without it, '--connect-after-start' would satisfy the
    // search even if --connect itself were not documented.
    for (const char* option :
         {"--initial-angles", "--frame-ms", "--realtime", "--connect ", "--connect-after-start",
          "--starts", "--time-limit-ms", "--heap-bytes", "--out", "--sandbox", "--fail-call",
          "--count-calls", "--help", "Exit status", "motion did not complete",
          "quadsim decode --help", "quadsim model --help", "130 when Ctrl-C"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    // These are the defaults checked on the bare command above, as the help shows them. Changing
    // one means changing it in both tests.
    for (const char* defaultText : {"[all 0]", "[8]", "[1]", "[out]", "[16384]"}) {
        EXPECT_NE(help.find(defaultText), std::string::npos) << defaultText;
    }
    // The number comes from the motion's figures that the tests share, so the help fails here if
    // it states another length.
    const std::string vectors =
        "all " + std::to_string(test_support::motion::kVectors) + " command vectors";
    EXPECT_NE(help.find(vectors), std::string::npos) << "the motion's length: " << vectors;
}

}  // namespace

namespace {

// Every counted setting takes both ends of its range and refuses the value just outside each.
TEST(SettingsTest, EveryCountTakesBothEndsOfItsRangeAndNothingBeyond) {
    // Each case reads its field through a plain function pointer, which a lambda without captures
    // converts to. The return type is spelled out so that fields of other widths fit the one
    // pointer type. The ends are signed because the value below a range that starts at 0 is -1.
    const struct {
        const char* option;
        int64_t low, high;
        uint64_t (*stored)(const Settings&);
        const char* needs;  // another setting it goes with, or null
    } cases[] = {
        {"--frame-ms", 1, 1000, [](const Settings& s) -> uint64_t { return s.framePeriodMs; },
         nullptr},
        {"--starts", 1, 10000, [](const Settings& s) -> uint64_t { return s.starts; }, nullptr},
        {"--time-limit-ms", 1, 86400000,
         [](const Settings& s) -> uint64_t { return s.timeLimitMs; }, nullptr},
        {"--heap-bytes", 4096, int64_t{1} << 30,
         [](const Settings& s) -> uint64_t { return s.minimumHeapRequest; }, nullptr},
        {"--dds-domain", 0, 232, [](const Settings& s) -> uint64_t { return s.ddsDomain; },
         "--dds"},
        {"--dds-wait-readers", 0, 64,
         [](const Settings& s) -> uint64_t { return s.ddsWaitReaders; }, "--dds"},
        {"--child-timeout-ms", 10, 3600000,
         [](const Settings& s) -> uint64_t { return s.childTimeoutMs; }, "--isolate"},
    };
    for (const auto& c : cases) {
        // The number's text lives in the lambda, so the parsing has to happen in here too: the
        // words hold a view of it.
        const auto parse = [&c](int64_t value) {
            const std::string text = std::to_string(value);
            std::vector<std::string_view> words = {c.option, text};
            // Without its companion even a value within the range would be refused, as having no
            // effect, and the ends could not be tried.
            if (c.needs != nullptr) {
                words.push_back(c.needs);
            }
            return Parse(words);
        };
        for (const int64_t inside : {c.low, c.high}) {
            const auto parsed = parse(inside);
            ASSERT_TRUE(std::holds_alternative<Settings>(parsed))
                << c.option << " " << inside << ": " << std::get<SettingsError>(parsed).message;
            EXPECT_EQ(c.stored(std::get<Settings>(parsed)), static_cast<uint64_t>(inside))
                << c.option;
        }
        // For --frame-ms these are 0 and 1001, for --dds-domain -1 and 233.
        for (const int64_t outside : {c.low - 1, c.high + 1}) {
            const auto parsed = parse(outside);
            ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed))
                << c.option << " " << outside;
            // The message must name both ends, as in 'from 0 to 232'. That ties the error to the
            // range, and the range the user reads to the one in force.
            EXPECT_NE(std::get<SettingsError>(parsed).message.find("from " + std::to_string(c.low) +
                                                                   " to " + std::to_string(c.high)),
                      std::string::npos)
                << std::get<SettingsError>(parsed).message;
        }
    }
}

}  // namespace
