// Messages of exactly 64 KiB cross the kernel by every operation, whole; one byte more is
// refused before anything is queued or run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kernel/kernel.h"

namespace {

using host::Delivery;
using host::Kernel;
using host::ObjectId;

// Sends messages and replies of 65536 and 65537 bytes through a host kernel, to pin down both
// sides of its size limit. Each case builds its own kernel, log and pair of callback objects, so
// nothing queued or logged carries over to the next. The target's entry records what arrives and
// answers where an answer is expected; the tests then compare statuses, bytes and log text. A Call
// has its answer when it returns, while the other operations need Run before their results are
// checked.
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
            target.SetEntry(1, [&](const Delivery& d) {
                // Copies d.size bytes into storage that outlives the handler, as the checks come
                // after Run.
                received.emplace_back(d.bytes.begin(), d.bytes.begin() + d.size);
                // A plain Send wants no answer; Call and SendForReply do.
                if (d.expectsReply) {
                    kernel.Reply(d.to, "ok", 2);
                }
            });
            const ObjectId to = kernel.AddBuiltin("Target", target);

            std::vector<uint8_t> message(size);
            for (std::size_t i = 0; i < size; ++i) {
                // Gives neighbouring bytes different values, so lost or shifted data shows: index
                // 0 holds 1, index 1 holds 8, and index 37 holds 260 - 256 = 4.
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
            // Runs for the refused size too, so that a message queued despite its error status
            // would still reach received and fail the check.
            kernel.Run();
            // The operation is printed as its position in the enum: "operation 1, size 65537" is a
            // Call one byte too long.
            const auto what = "operation " + std::to_string(static_cast<int>(operation)) +
                              ", size " + std::to_string(size);
            if (size == kLimit) {
                EXPECT_EQ(status, 0) << what;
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

// A reply of exactly 64 KiB arrives whole, to a Call and to a SendForReply's wait; one byte more is
// refused and leaves the request open, so that a reply that fits still answers it.
TEST(MessageLimitTest, AReplyOfSixtyFourKibibytesArrivesAndOneByteMoreIsRefused) {
    constexpr std::size_t kLimit = 64 * 1024;
    for (const bool call : {true, false}) {
        for (const std::size_t size : {kLimit, kLimit + 1}) {
            const auto what =
                std::string(call ? "Call" : "SendForReply") + ", reply of " + std::to_string(size);
            std::ostringstream log;
            Kernel kernel;
            kernel.SetLog(&log);
            host::CallbackObject asker, target;
            std::vector<uint8_t> answer(size);
            for (std::size_t i = 0; i < size; ++i) {
                answer[i] = static_cast<uint8_t>(i * 5 + 3);
            }
            std::vector<int32_t> replied;
            target.SetEntry(1, [&](const Delivery& d) {
                // Records each status in order. After a refusal the same request, d.to, is
                // answered again, which works just if the refusal left it open.
                replied.push_back(kernel.Reply(d.to, answer.data(), size));
                if (replied.back() != 0) {
                    replied.push_back(kernel.Reply(d.to, "ok", 2));
                }
            });
            std::vector<uint8_t> received;
            // Fills received for the SendForReply case; the Call case copies its buffer instead.
            asker.SetReplyHandler([&](const host::ReplyDelivery& reply) {
                received.assign(reply.data.begin(), reply.data.end());
            });
            const ObjectId from = kernel.AddBuiltin("Asker", asker);
            const ObjectId to = kernel.AddBuiltin("Target", target);
            const char request = 'q';
            // At 65537 bytes the buffer has room even for the oversized reply, so a refusal can't
            // come from the caller's space being short.
            std::vector<uint8_t> buffer(kLimit + 1, 0);
            if (call) {
                // Expects 0 for both sizes: when the long reply is refused, the short "ok"
                // completes the call.
                ASSERT_EQ(kernel.Call(from, to, 1, &request, 1, buffer.data(), buffer.size()), 0)
                    << what;
                // Takes a fixed 65536 bytes, whatever the reply's length. After "ok" the rest are
                // the buffer's initial zeros, which is why the refused case compares just the
                // first two bytes.
                received.assign(buffer.begin(), buffer.begin() + static_cast<long>(kLimit));
            } else {
                ReplyHandle handle{};
                ASSERT_EQ(kernel.SendForReply(from, to, 1, &request, 1, &handle), 0) << what;
                // The target's entry and then the asker's reply handler run in here, so received
                // is empty before this line.
                kernel.Run();
            }
            if (size == kLimit) {
                EXPECT_EQ(replied, std::vector<int32_t>{0}) << what;
                EXPECT_TRUE(received == answer) << what << ": every byte arrives";
            } else {
                // Two statuses in this order: the 65537-byte reply refused, then "ok" accepted for
                // the same request.
                EXPECT_EQ(replied, (std::vector<int32_t>{host::kBadArgument, 0})) << what;
                // Stops the test before the two-byte range below could run past the end of a
                // shorter reply.
                ASSERT_GE(received.size(), 2u) << what;
                EXPECT_EQ(std::string(received.begin(), received.begin() + 2), "ok") << what;
                EXPECT_NE(log.str().find("refused: bad message"), std::string::npos) << what;
            }
        }
    }
}

}  // namespace
