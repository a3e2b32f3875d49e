// A capture line holds a message's data as two lowercase hex digits a byte, first byte first,
// whatever the bytes and however many.
#include "kernel/capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(CaptureTest, WritesEveryByteOfAnyLengthAsTwoHexDigits) {
    std::vector<uint8_t> bytes(256 + 7);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 97 + 5);  // every value, in no simple order
    }
    for (std::size_t size = 0; size <= bytes.size(); size += size < 12 ? 1 : 61) {
        std::ostringstream out;
        host::Capture capture;
        capture.SetStream(&out);
        capture.Message(7, 16, host::MessageEvent::Reply, 2, 3, std::nullopt, 5, bytes.data(),
                        size);
        std::string hex;
        for (std::size_t i = 0; i < size; ++i) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
            hex += digits;
        }
        EXPECT_EQ(out.str(),
                  "{\"seq\":7,\"t_ms\":16,\"event\":\"reply\",\"from\":2,\"to\":3,\"size\":" +
                      std::to_string(size) + ",\"data\":\"" + hex + "\",\"re\":5}\n")
            << size;
    }
}

}  // namespace
