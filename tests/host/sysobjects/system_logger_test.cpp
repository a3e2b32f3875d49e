/*
 * Sends log records from a peer named Walker to a SystemLogger through the kernel and compares its
 * output stream, its reply and the system log with what is expected. A well-formed record becomes
 * one output line, while a malformed one produces an error status and a log line but no output.
 * The last test checks the ObjectManager's fixed answer.
 */
#include "sysobjects/system_logger.h"

#include <cstdio>

#include "sysobjects/object_manager.h"
#include "system_object_fixture.h"

namespace {

using host::sysobjects::kMalformedRequest;
using host::sysobjects::SystemLogger;

class SystemLoggerTest : public SystemObjectFixture {
  protected:
    SystemLoggerTest() {
        logger_.AddToKernel();
        AddPeer("Walker");
    }
    std::vector<uint8_t> Record(int32_t priority, const std::string& text) {
        // A record is 256 bytes: 12 for the three words and 244 for the text with its terminator.
        // The 12345 is a sender id that the output must not show.
        return Bytes({12, 12345, priority}, text, 256);
    }
    std::ostringstream out_;
    // Members are built in declaration order, so the stream has to be declared before the logger
    // that is given it.
    SystemLogger logger_{kernel_, out_};
};

TEST_F(SystemLoggerTest, WritesTheTextStampedWithTheSendersNameAndAnswersZero) {
    const Answer answer = Ask(logger_.Id(), 4, Record(1, "Op() : Call() error -7"));
    EXPECT_EQ(answer.kernelStatus, 0);
    EXPECT_EQ(answer.words, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(out_.str(), "[Walker,prio:1] Op() : Call() error -7\n")
        << "the kernel's name for the sender, not the id the record claims";
    EXPECT_EQ(log_.str(), "");
}

TEST_F(SystemLoggerTest, ATextCannotForgeLinesOfItsOwn) {
    // Written raw, the newline would start a second line that looks like the service manager's
    // own.
    Ask(logger_.Id(), 4, Record(1, "one\n[VServiceManager,prio:1] two\r"));
    EXPECT_EQ(out_.str(), "[Walker,prio:1] one\\x0a[VServiceManager,prio:1] two\\x0d\n");
}

TEST_F(SystemLoggerTest, ControlBytesAndDeleteAreEscapedEveryPrintableByteIsKept) {
    std::string text, expected;
    // Starts at 1 because a zero byte would end the text.
    for (int byte = 0x01; byte <= 0x7f; ++byte) {
        text.push_back(static_cast<char>(byte));
        if (byte < 0x20 || byte == 0x7f) {
            // Room for a backslash, an x, two hex digits and the terminator.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            expected += escaped;
        } else {
            expected.push_back(static_cast<char>(byte));
        }
    }
    Ask(logger_.Id(), 4, Record(1, text));
    EXPECT_EQ(out_.str(), "[Walker,prio:1] " + expected + "\n");
    EXPECT_NE(out_.str().find("\\x1f !"), std::string::npos) << "0x1f escaped, 0x20 and 0x21 kept";
    EXPECT_NE(out_.str().find("}~\\x7f"), std::string::npos) << "0x7e kept, 0x7f escaped";
}

TEST_F(SystemLoggerTest, RefusesMalformedRecordsWithAStatusAndALogLine) {
    std::vector<uint8_t> short_ = Record(1, "x");
    short_.pop_back();
    std::vector<uint8_t> long_ = Record(1, "x");
    long_.push_back(0);
    // One byte short, one byte long, 11 instead of 12 as the first word, and 244 characters that
    // leave no room for a terminator.
    const std::vector<std::vector<uint8_t>> malformed = {short_, long_, Bytes({11, 0, 1}, "x", 256),
                                                         Bytes({12, 0, 1}, std::string(244, 'x'))};
    for (std::size_t i = 0; i < malformed.size(); ++i) {
        log_.str("");
        const Answer answer = Ask(logger_.Id(), 4, malformed[i]);
        EXPECT_EQ(answer.words, (std::vector<int32_t>{2, kMalformedRequest})) << "case " << i;
        ASSERT_EQ(LogLines().size(), 1u) << "case " << i;
        EXPECT_TRUE(LogLines()[0].starts_with("VSystemLogger: request 4 of ")) << LogLines()[0];
    }
    EXPECT_EQ(out_.str(), "");
}

TEST_F(SystemLoggerTest, TheObjectManagerAnswersAnyRequestWithZero) {
    host::sysobjects::ObjectManager manager(kernel_);
    const host::ObjectId id = manager.AddToKernel();
    EXPECT_EQ(kernel_.IdOf("VObjectManager"), id);
    // Unrelated selectors with an arbitrary payload show that the answer depends on neither.
    for (const uint32_t selector : {0u, 4u, 77u}) {
        EXPECT_EQ(Ask(id, selector, Bytes({1, 2, 3})).words, (std::vector<int32_t>{2, 0}));
    }
}

}  // namespace
