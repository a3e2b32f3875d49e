// The recording's own properties; the reference reader's checks of the file run in
// RunMcap.ReadBackByTheReferenceReader.
#include "mcap/mcap_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "simulator_run.h"

namespace {

// Checks the checksum against its well-known check value and against a slow bit-by-bit version,
// then runs the simulator three times to compare recordings. A checksum can be continued by
// passing the earlier result as the second argument, which both implementations must support
// alike.
TEST(McapWriterTest, Crc32IsTheStandardOne) {
    EXPECT_EQ(host::mcap::Crc32("123456789"), 0xcbf43926u);
    EXPECT_EQ(host::mcap::Crc32("6789", host::mcap::Crc32("12345")), 0xcbf43926u);
    EXPECT_EQ(host::mcap::Crc32(""), 0u);
}

// One bit at a time, as the polynomial defines it.
uint32_t BitwiseCrc32(std::string_view bytes, uint32_t crc) {
    crc = ~crc;
    for (const char c : bytes) {
        // The cast keeps a negative char from being sign-extended, which would also flip the upper
        // 24 bits.
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
        }
    }
    return ~crc;
}

TEST(McapWriterTest, Crc32OfLongInputsAtAnyLengthAndAlignment) {
    // Long inputs take the wide paths (64 and 16 bytes a step), the rest byte by byte.
    std::string bytes(1200, '\0');
    // A fixed seed gives the same bytes on every run. The top byte is used because the low bits of
    // such a generator repeat quickly; the first state, 0x41c67ea6, yields 0x41.
    uint32_t state = 1;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    for (std::size_t offset = 0; offset < 16; ++offset) {
        // Sizes rise by one up to 16, then in growing steps: 18, 20, up to 32, then 35.
        for (std::size_t size = 0; offset + size <= bytes.size(); size += 1 + size / 16) {
            const std::string_view part = std::string_view(bytes).substr(offset, size);
            ASSERT_EQ(host::mcap::Crc32(part), BitwiseCrc32(part, 0)) << offset << " " << size;
            ASSERT_EQ(host::mcap::Crc32(part, 0x12345678u), BitwiseCrc32(part, 0x12345678u));
        }
    }
}

TEST(McapWriterTest, RerunsWriteTheSameBytesAndNoMcapWritesNone) {
    const auto first = simulator_test::RunSimulator("mcap_a", {});
    const auto second = simulator_test::RunSimulator("mcap_b", {});
    const auto skipped = simulator_test::RunSimulator("mcap_c", {"--no-mcap"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Rules out two recordings that match only because both are nearly empty.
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
