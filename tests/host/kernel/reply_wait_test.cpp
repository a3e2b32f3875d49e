// Only the object that made a SendForReply may wait for its answer: a wait by the target or by a
// bystander on that handle is refused, changes nothing, and the requester still gets its answer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "booted_object.h"
#include "kernel/kernel.h"
#include "test_program.h"

namespace {

using host::Delivery;
using host::ObjectId;

// Every handle a guessing object might try, with either object id in its second word.
std::vector<ReplyHandle> GuessedHandles(ObjectId a, ObjectId b) {
    std::vector<ReplyHandle> handles;
    // The 34 values from -1 to 32, each paired with both ids, give 68 handles.
    for (int32_t h = -1; h <= 32; ++h) {
        handles.push_back({{h, a}});
        handles.push_back({{h, b}});
    }
    return handles;
}

TEST(ReplyWaitTest, OnlyTheRequesterOfABuiltinRequestMayWait) {
    std::ostringstream log;
    host::Kernel kernel;
    kernel.SetLog(&log);
    host::CallbackObject requester, target, bystander;
    std::vector<std::vector<uint8_t>> answers;
    requester.SetReplyHandler(
        [&](const host::ReplyDelivery& r) { answers.emplace_back(r.data.begin(), r.data.end()); });
    const ObjectId requesterId = kernel.AddBuiltin("Requester", requester);
    const ObjectId bystanderId = kernel.AddBuiltin("Bystander", bystander);
    // The entry is set before the target has an id, so the lambda captures this variable by
    // reference and reads the value that AddBuiltin fills in later, before any message is
    // delivered.
    ObjectId targetId = 0;
    ReplyHandle handle{{-1, 0}};
    std::vector<int32_t> targetWaits;
    target.SetEntry(1, [&](const Delivery&) {
        char buffer[8];
        // The target tries to wait before it replies, while the request is still open, so the
        // refusal comes from who is asking and not from a finished request.
        targetWaits.push_back(
            kernel.WaitForReply(targetId, handle, buffer, sizeof buffer, nullptr));
        kernel.Reply(targetId, "answer", 6);
    });
    targetId = kernel.AddBuiltin("Target", target);

    ASSERT_EQ(kernel.SendForReply(requesterId, targetId, 1, "q", 1, &handle), 0);
    char buffer[8];
    // The request is still queued at this point, because the target's entry first runs in Run
    // below.
    EXPECT_EQ(kernel.WaitForReply(bystanderId, handle, buffer, sizeof buffer, nullptr),
              host::kBadArgument);
    EXPECT_EQ(kernel.RequestsInFlight(), 1u) << "a refused wait changes nothing";
    kernel.Run();
    EXPECT_EQ(targetWaits, (std::vector<int32_t>{host::kBadArgument})) << "the target may not wait";
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (std::vector<uint8_t>{'a', 'n', 's', 'w', 'e', 'r'}));
    EXPECT_EQ(kernel.RequestsInFlight(), 0u);
    EXPECT_NE(log.str().find("reply wait of object"), std::string::npos) << log.str();
}

// Here the requester is the loaded program, which is itself waiting inside its forward entry while
// the target runs. The target and the bystander each try all 68 guessed handles before the target
// replies, so a wait that was wrongly accepted could take the answer away from the program.
TEST(ReplyWaitTest, ALoadedRequesterGetsItsAnswerWhateverOthersTryToWaitFor) {
    BootedObject object{test_program::Module()};
    host::Kernel& kernel = object.Kernel();
    host::CallbackObject target, bystander;
    const ObjectId bystanderId = kernel.AddBuiltin("Bystander", bystander);
    ObjectId targetId = 0;
    int accepted = 0;
    target.SetEntry(1, [&](const Delivery&) {
        for (const ReplyHandle& guess : GuessedHandles(targetId, object.Id())) {
            char buffer[16];
            // Adds 1 for each wait that returns 0, so a single accepted guess among the 136 tries
            // makes the final check fail.
            accepted += kernel.WaitForReply(targetId, guess, buffer, sizeof buffer, nullptr) == 0;
            accepted +=
                kernel.WaitForReply(bystanderId, guess, buffer, sizeof buffer, nullptr) == 0;
        }
        const int32_t answer[4] = {0x600d, 1, 2, 3};
        kernel.Reply(targetId, answer, sizeof answer);
    });
    targetId = kernel.AddBuiltin("Target", target);
    object.Boot();

    // The forward entry sends its message to (target, 1) with SendForReply and waits for it.
    const int32_t message[4] = {targetId, 1, 0, 0};
    // The bystander only triggers the forwarding. The request to the target is made by the loaded
    // object, so that object alone may wait for the answer.
    ASSERT_EQ(kernel.Send(bystanderId, object.Id(), test_program::kForwardSelector, message,
                          sizeof message),
              0);
    kernel.Run();
    EXPECT_EQ(accepted, 0) << "no other object's wait was taken";
    EXPECT_EQ(test_program::LastWaitStatus(), 0);
    int32_t answer = 0;
    // Copies the first of the four answer words, 0x600d, out of the buffer, which avoids relying
    // on the buffer's alignment.
    std::memcpy(&answer, test_program::LastAnswer().data(), sizeof answer);
    EXPECT_EQ(answer, 0x600d);
    EXPECT_EQ(kernel.RequestsInFlight(), 0u);
}

}  // namespace
