// What the simulator accepts on its command line, and the one clear message for what it does not.
#include "quadsim/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace host::sim;

ParsedSettings Parse(std::vector<std::string_view> words) {
    return ParseSettings(words);
}

TEST(SettingsTest, DefaultsMakeTheBareCommandUseful) {
    const auto parsed = Parse({});
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed));
    const Settings& s = std::get<Settings>(parsed);
    EXPECT_EQ(s.initialAnglesDegrees, (std::array<double, 12>{}));
    EXPECT_EQ(s.framePeriodMs, 8u);
    EXPECT_FALSE(s.realTime);
    EXPECT_TRUE(s.extraConnections.empty());
    EXPECT_FALSE(s.connectAfterStart);
    EXPECT_EQ(s.starts, 1u);
    EXPECT_EQ(s.minimumHeapRequest, 16384u);
    EXPECT_EQ(s.outDir, "out");
}

TEST(SettingsTest, EverySettingTakesItsValueInEitherForm) {
    const auto parsed = Parse({"--initial-angles=1,2,3,4,5,6,7,8,9,10,11,-180", "--frame-ms", "4",
                               "--realtime", "--connect",
                               "StanceDrill.Move.VCommandVectorData.S,"
                               "StanceDrill.DummyObserver.DoNotConnect.O",
                               "--connect-after-start", "--starts=3", "--time-limit-ms", "5000",
                               "--heap-bytes", "32768", "--out", "elsewhere", "--sandbox", "box"});
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed))
        << std::get<SettingsError>(parsed).message;
    const Settings& s = std::get<Settings>(parsed);
    EXPECT_EQ(s.initialAnglesDegrees[11], -180.0);
    EXPECT_EQ(s.initialAnglesDegrees[0], 1.0);
    EXPECT_EQ(s.framePeriodMs, 4u);
    EXPECT_TRUE(s.realTime);
    ASSERT_EQ(s.extraConnections.size(), 1u);
    EXPECT_EQ(s.extraConnections[0].observer, "StanceDrill.DummyObserver.DoNotConnect.O");
    EXPECT_TRUE(s.connectAfterStart);
    EXPECT_EQ(s.starts, 3u);
    EXPECT_EQ(s.timeLimitMs, 5000u);
    EXPECT_EQ(s.minimumHeapRequest, 32768u);
    EXPECT_EQ(s.outDir, "elsewhere");
    EXPECT_EQ(s.sandboxDir, "box");
}

TEST(SettingsTest, BadSettingsGetOneClearMessage) {
    const std::string longSubject = std::string(126, 'x') + ".S,B.O";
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
        {{"--initial-angles"}, "--initial-angles needs a value"},
        {{"--frame-ms", "0"}, "--frame-ms needs a whole number from 1 to 1000, got '0'"},
        {{"--frame-ms", "-8"}, "got '-8'"},
        {{"--starts", "two"}, "--starts needs a whole number"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"stray"}, "unknown option 'stray'"},
        {{"--realtime=yes"}, "--realtime takes no value"},
        {{"--connect", "A.S"}, "--connect needs SUBJECT,OBSERVER"},
        {{"--connect", "A.O,B.S"}, "--connect needs SUBJECT,OBSERVER"},
        {{"--connect", "A.S,B.O,C.O"}, "--connect needs SUBJECT,OBSERVER"},
        {{"--connect", ".S,B.O"}, "--connect needs SUBJECT,OBSERVER"},
        {{"--connect", "A B.S,B.O"}, "--connect needs SUBJECT,OBSERVER"},
        {{"--connect", longSubject}, "--connect needs SUBJECT,OBSERVER"},
        {{"--out", ""}, "--out needs a directory"},
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.words);
        ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed)) << c.message;
        EXPECT_NE(std::get<SettingsError>(parsed).message.find(c.message), std::string::npos)
            << std::get<SettingsError>(parsed).message;
    }
}

TEST(SettingsTest, HelpDocumentsEverySettingWithItsDefault) {
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(Parse({"--frame-ms", "4", "--help"})));
    const std::string help = HelpText();
    for (const char* option :
         {"--initial-angles", "--frame-ms", "--realtime", "--connect ", "--connect-after-start",
          "--starts", "--time-limit-ms", "--heap-bytes", "--out", "--sandbox", "--help"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    for (const char* defaultText : {"[all 0]", "[8]", "[1]", "[out]", "[16384]"}) {
        EXPECT_NE(help.find(defaultText), std::string::npos) << defaultText;
    }
}

}  // namespace
