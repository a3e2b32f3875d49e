// The recording's own properties; the reference reader's checks of the file run in
// RunMcap.ReadBackByTheReferenceReader.
#include "mcap/mcap_writer.h"

#include <gtest/gtest.h>

#include "simulator_run.h"

namespace {

TEST(McapWriterTest, Crc32IsTheStandardOne) {
    EXPECT_EQ(host::mcap::Crc32("123456789"), 0xcbf43926u);
    EXPECT_EQ(host::mcap::Crc32("6789", host::mcap::Crc32("12345")), 0xcbf43926u);
    EXPECT_EQ(host::mcap::Crc32(""), 0u);
}

TEST(McapWriterTest, RerunsWriteTheSameBytesAndNoMcapWritesNone) {
    const auto first = simulator_test::RunSimulator("mcap_a", {});
    const auto second = simulator_test::RunSimulator("mcap_b", {});
    const auto skipped = simulator_test::RunSimulator("mcap_c", {"--no-mcap"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_GT(first.mcapBytes.size(), 10000u);
    EXPECT_EQ(first.mcapBytes, second.mcapBytes);
    ASSERT_EQ(skipped.exitCode, 0) << skipped.err;
    EXPECT_TRUE(first.wroteMcap);
    EXPECT_FALSE(skipped.wroteMcap);
    EXPECT_EQ(skipped.traceText, first.traceText);
    EXPECT_EQ(skipped.captureText, first.captureText);
    EXPECT_EQ(skipped.logText, first.logText);
}

}  // namespace
