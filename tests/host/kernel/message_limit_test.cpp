// Messages of exactly 64 KiB cross the kernel by every operation, whole; one byte more is
// refused before anything is queued or run.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "kernel/kernel.h"

namespace {

using host::Delivery;
using host::Kernel;
using host::ObjectId;

// Sends a patterned message of exactly the limit, and then one a byte longer, through each of the
// three operations, and checks what the target received. Every combination builds its own kernel,
// log and objects, so nothing carries over between the six cases. The target's entry copies what
// it is given, and the comparison follows once the kernel has run.
enum class Operation { Send, Call, SendForReply };

TEST(MessageLimitTest, SixtyFourKibibytesPassByEveryOperationAndOneByteMoreIsRefused) {
    constexpr std::size_t kLimit = 64 * 1024;
    for (const Operation operation : {Operation::Send, Operation::Call, Operation::SendForReply}) {
        for (const std::size_t size : {kLimit, kLimit + 1}) {
            std::ostringstream log;
            Kernel kernel;
            kernel.SetLog(&log);
            host::CallbackObject sender, target;
            const ObjectId from = kernel.AddBuiltin("Sender", sender);
            std::vector<std::vector<uint8_t>> received;
            // The bytes are copied because the check happens after the entry has returned. The
            // entry replies only when the sender expects it, since one entry serves all three
            // operations.
            target.SetEntry(1, [&](const Delivery& d) {
                received.emplace_back(d.bytes.begin(), d.bytes.begin() + d.size);
                if (d.expectsReply) {
                    kernel.Reply(d.to, "ok", 2);
                }
            });
            const ObjectId to = kernel.AddBuiltin("Target", target);

            std::vector<uint8_t> message(size);
            for (std::size_t i = 0; i < size; ++i) {
                // The pattern runs 1, 8, 15 and so on, cut to a byte: index 36 gives 253 and index
                // 37 gives 260, stored as 4. As 7 is odd, all 256 values appear before it repeats,
                // so lost or moved bytes are noticed.
                message[i] = static_cast<uint8_t>(i * 7 + 1);
            }
            char reply[2] = {};
            ReplyHandle handle{{-1, 0}};
            int32_t status = 0;
            switch (operation) {
                case Operation::Send:
                    status = kernel.Send(from, to, 1, message.data(), size);
                    break;
                case Operation::Call:
                    status = kernel.Call(from, to, 1, message.data(), size, reply, sizeof reply);
                    break;
                case Operation::SendForReply:
                    status = kernel.SendForReply(from, to, 1, message.data(), size, &handle);
                    break;
            }
            // Delivers what was queued. In the oversized case it also gives a wrongly queued
            // message the chance to reach the target, so the empty list means something.
            kernel.Run();
            const auto what = "operation " + std::to_string(static_cast<int>(operation)) +
                              ", size " + std::to_string(size);
            if (size == kLimit) {
                EXPECT_EQ(status, 0) << what;
                // An assertion, because the next line reads element 0.
                ASSERT_EQ(received.size(), 1u) << what;
                EXPECT_TRUE(received[0] == message) << what << ": every byte arrives";
            } else {
                EXPECT_EQ(status, host::kMessageTooLarge) << what;
                EXPECT_TRUE(received.empty()) << what;
                EXPECT_NE(log.str().find("more than 64 KiB"), std::string::npos) << what;
            }
        }
    }
}

}  // namespace
