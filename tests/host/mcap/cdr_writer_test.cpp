// Plain CDR as ROS 2 reads it: the encapsulation header, each field aligned to its size counted
// from after the header (not from the buffer's start), strings with their terminator counted.
#include "mcap/cdr_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::mcap::CdrWriter;

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

TEST(CdrWriterTest, AlignsEachFieldToItsSizeFromAfterTheHeaderWhereverTheMessageStarts) {
    for (const std::string& before : {std::string(), std::string("xyz")}) {
        std::string out = before;
        CdrWriter(out).U8(7).F64(1.0).String("ab").U32(5).Time(1500000000);
        EXPECT_EQ(Hex(out.substr(before.size())),
                  "00010000"  // little-endian plain CDR
                  "07000000"
                  "00000000"          // the byte, padded to 8
                  "000000000000f03f"  // 1.0
                  "03000000"
                  "616200"  // "ab" and its terminator
                  "00"
                  "05000000"  // padded to 4, then 5
                  "01000000"
                  "0065cd1d");  // 1 s and 500,000,000 ns
    }
    std::string empty;
    CdrWriter(empty).String("").Count(0).F64s(std::vector<double>{2.0});
    EXPECT_EQ(Hex(empty),
              "00010000"
              "0100000000"
              "000000"
              "00000000"
              "01000000"
              "0000000000000040");
}

}  // namespace
