// The logger client against the host's system logger.
#include "platform/system_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform_world.h"
#include "stdout_capture.h"

namespace {

// Boots an object in a PlatformWorld, sends reports through the logger client and checks where
// each one ends up: in the logger's output, on this process's stdout, or in the messages the
// kernel captured from the object. BracketedLine builds the line expected for local printing,
// while a line from the logger starts with the program's name instead of the object id. A
// StdoutCapture has to exist before the call whose printing it checks. Faults are planted after
// Boot, since they are tied to the id it returns.
std::string BracketedLine(host::ObjectId sender, int priority, const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, "[oid:%08x,prio:%d] ", static_cast<unsigned>(sender),
                  priority);
    return head + text + "\n";
}

TEST(SystemLogTest, ALongReportReachesTheLoggerCutTo243Characters) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    const std::string text(300, 'x');
    EXPECT_EQ(SystemLog(1, "%s", text.c_str()), 0);
    EXPECT_EQ(world.LoggerOutput(), "[PlatformProgram,prio:1] " + text.substr(0, 243) + "\n");

    const auto sent = world.MessagesFrom(self);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "call");
    EXPECT_EQ(sent[0].to, world.Logger().Id());
    EXPECT_EQ(sent[0].selector, 4);
    // The message is three 32-bit words followed by the text: 12 bytes, then 243 characters and a
    // NUL, 256 bytes in all.
    const int32_t head[3] = {12, self, 1};
    std::string expected = Hex(head, sizeof head);
    for (int i = 0; i < 243; ++i) {
        expected += "78";
    }
    EXPECT_EQ(sent[0].data, expected + "00") << "the text field ends in its NUL";
}

TEST(SystemLogTest, WithoutALoggerTheReportIsPrintedHereAndTheNextOneLooksAgain) {
    PlatformWorld world({.logger = false});
    const host::ObjectId self = world.Boot();
    {
        StdoutCapture out;
        EXPECT_EQ(SystemLog(1, "%s : %s %d", "Op()", "some error", -7), 2);
        // The same result as for the first report: a failed lookup is not final, or the logger
        // added below would never receive anything.
        EXPECT_EQ(SystemLog(1, "%s", "again"), 2);
        EXPECT_EQ(out.Take(),
                  BracketedLine(self, 1, "Op() : some error -7") + BracketedLine(self, 1, "again"))
            << "one bracketed line per report and nothing else";
    }
    world.Logger().AddToKernel();
    StdoutCapture out;
    EXPECT_EQ(SystemLog(1, "%s", "second"), 0);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(world.LoggerOutput(), "[PlatformProgram,prio:1] second\n");
}

TEST(SystemLogTest, TheLoggerItselfPrintsEveryReportAndSendsNothing) {
    // The host's own logger is left out and the booted module carries the logger's name, so the
    // client has to notice that it is the logger. Printing then counts as success (0), not as the
    // fallback (2).
    PlatformWorld world({.logger = false}, platform_program::ModuleNamedAsLogger());
    const host::ObjectId self = world.Boot();
    StdoutCapture out;
    EXPECT_EQ(SystemLog(1, "%s", "one"), 0);
    EXPECT_EQ(SystemLog(3, "%s", "two"), 0);
    EXPECT_EQ(out.Take(), BracketedLine(self, 1, "one") + BracketedLine(self, 3, "two"));
    EXPECT_TRUE(world.MessagesFrom(self).empty());
}

TEST(SystemLogTest, LocalPrintingFollowsThePriority) {
    struct Case {
        int32_t priority;
        const char* printed;
    };
    // Priority -2 prints the bare text and -1 adds a newline. Other values get the bracketed head,
    // negative ones such as -3 included. Sender 42 is 0x2a, hence 0000002a.
    for (const Case& c :
         {Case{-2, "text"}, Case{-1, "text\n"}, Case{7, "[oid:0000002a,prio:7] text\n"},
          Case{-3, "[oid:0000002a,prio:-3] text\n"}}) {
        LogRecord record;
        record.sender = 42;
        record.priority = c.priority;
        std::snprintf(record.text, sizeof record.text, "text");
        StdoutCapture out;
        PrintLogRecordLocally(record);
        EXPECT_EQ(out.Take(), c.printed) << "priority " << c.priority;
    }
}

TEST(SystemLogTest, PrintingARecordWithoutItsNulStopsAtTheField) {
    LogRecord record;
    record.priority = -2;
    // No byte of the field is a NUL, so the printing has to be bounded by the field; 243
    // characters come out, the same cut as for a long report.
    std::memset(record.text, 'y', sizeof record.text);
    StdoutCapture out;
    PrintLogRecordLocally(record);
    EXPECT_EQ(out.Take(), std::string(243, 'y'));
}

TEST(SystemLogTest, AFailedRequestIsLostAndTheLoggerStaysKnown) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    // Fails the first Call only. The logger was found but the request failed, so the report
    // returns 2 and, unlike with a missing logger, is not printed locally.
    world.Kernel().Faults().FailGate(self, Gate::Call, 1, host::kTargetBusy);
    // Were the logger looked up again, this would make the second report print here.
    world.Kernel().Faults().FailGate(self, Gate::FindObjectByName, 2, host::kNameNotFound);
    StdoutCapture out;
    EXPECT_EQ(SystemLog(1, "%s", "lost"), 2);
    EXPECT_EQ(SystemLogPlain("%s", "kept"), 0);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(world.LoggerOutput(), "[PlatformProgram,prio:-2] kept\n");
}

TEST(SystemLogTest, WhileTheOwnIdIsUnknownTheRecordSaysMinusOneAndEveryReportAsksAgain) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    // The first two queries for the own id fail, so reports 0 and 1 carry -1 and report 2 carries
    // the real id. A failed query must not be cached, nor may it stop the report from being sent.
    world.Kernel().Faults().FailGate(self, Gate::GetMyObjectID, 1, host::kBadArgument);
    world.Kernel().Faults().FailGate(self, Gate::GetMyObjectID, 2, host::kBadArgument);
    for (int report = 0; report < 3; ++report) {
        EXPECT_EQ(SystemLog(1, "%d", report), 0);
    }
    const auto sent = world.MessagesFrom(self);
    ASSERT_EQ(sent.size(), 3u);
    const int32_t unknown[3] = {12, -1, 1};
    const int32_t known[3] = {12, self, 1};
    // 24 hex digits are the 12 bytes of the three leading words.
    EXPECT_EQ(sent[0].data.substr(0, 24), Hex(unknown, sizeof unknown));
    EXPECT_EQ(sent[1].data.substr(0, 24), Hex(unknown, sizeof unknown));
    EXPECT_EQ(sent[2].data.substr(0, 24), Hex(known, sizeof known))
        << "the third report asked again";
}

TEST(SystemLogTest, AFreshBootStartsWithoutCachedIds) {
    {
        // This world ends before the next is built. An id kept from it would send the second
        // report to a logger that the second world lacks, instead of printing it.
        PlatformWorld first;
        first.Boot();
        EXPECT_EQ(SystemLog(1, "%s", "first boot"), 0);
    }
    PlatformWorld second({.serviceManager = false, .objectManager = false, .logger = false});
    const host::ObjectId self = second.Boot();
    StdoutCapture out;
    EXPECT_EQ(SystemLog(1, "%s", "second boot"), 2);
    EXPECT_EQ(out.Take(), BracketedLine(self, 1, "second boot"));
}

}  // namespace
