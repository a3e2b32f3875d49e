// The virtual robot proxy's further operations: a word request and the sends with request ids.
#include "platform/virtual_robot_proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "platform_world.h"

namespace {

// Joins the words' bytes as hex in memory order. The unnamed namespace keeps this helper apart
// from the one of the same name in the other test file.
std::string Words(std::initializer_list<int32_t> words) {
    std::string hex;
    for (const int32_t word : words) {
        hex += Hex(&word, sizeof word);
    }
    return hex;
}

TEST(VirtualRobotProxyTest, AWordRequestIsACallAnsweredWithAStatus) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    EXPECT_EQ(virtualRobotProxy().CallWord(77), 0);
    const auto sent = world.MessagesFrom(self);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "call");
    EXPECT_EQ(sent[0].selector, 5);
    EXPECT_EQ(sent[0].data, Words({1025, 1, 77}));
    // The same word is sent again, but this Call fails on the way, so 2 reports the missing
    // delivery where 0 was the robot's own status.
    world.Kernel().Faults().FailGate(self, Gate::Call, 1, host::kTargetBusy);
    EXPECT_EQ(virtualRobotProxy().CallWord(77), 2);
}

TEST(VirtualRobotProxyTest, ItemsGoOutWithARequestIdAndPresetItemsBehindTheCallersOnes) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    // Words 1 and 2 are not set here and are expected as zeros in the message.
    VRobotItem item;
    item.word[0] = 5;
    item.word[3] = 6;
    int32_t requestId = 0;
    EXPECT_EQ(virtualRobotProxy().SendItems(7, {11, 12}, &item, 1, &requestId), 0);
    EXPECT_EQ(requestId, 1);
    // Five words lead the message: 1026, the pair from the caller, then the request id and the
    // item count, both 1 here.
    std::string expected = Words({1026, 11, 12, 1, 1, 5, 0, 0, 6});
    // The message has room for eight items. The seven the caller did not give go out as {1, 0, 0,
    // 0}, so its length is 37 words whatever the count.
    for (int i = 1; i < 8; ++i) {
        expected += Words({1, 0, 0, 0});
    }
    const auto sent = world.MessagesFrom(self);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "send");
    EXPECT_EQ(sent[0].selector, 7);
    EXPECT_EQ(sent[0].data, expected);
    // A send is not answered at once. The kernel has to run before the robot handles the message
    // and could put a refusal in the log.
    world.Kernel().Run();
    EXPECT_EQ(world.Object().Log(), "") << "the robot accepted it";
}

TEST(VirtualRobotProxyTest, APayloadGoesToSelectorTen) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    const int32_t payload[2] = {0x01020304, -2};
    int32_t requestId = 0;
    EXPECT_EQ(virtualRobotProxy().SendPayload(42, {3, 4}, payload, sizeof payload, &requestId), 0);
    const auto sent = world.MessagesFrom(self);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].selector, 10);
    // The layout is that of a primitive Call, with the pair 3, 4 in place of -1, -1 and the
    // request id in place of 0. Eight payload bytes leave 184 zero bytes, two hex digits each.
    EXPECT_EQ(sent[0].data, Words({1027, 1, 42, 3, 4, requestId, 8, 0, 0x01020304, -2}) +
                                std::string(184 * 2, '0'));
    world.Kernel().Run();
    EXPECT_EQ(world.Object().Log(), "");
}

TEST(VirtualRobotProxyTest, AFailedSendGivesItsIdBackAndThirtyTwoIdsAreAllThereIs) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    world.Kernel().Faults().FailGate(self, Gate::Send, 1, host::kTargetBusy);
    int32_t requestId = 99;
    // The undelivered send sets the request id to 0, so the caller's 99 does not survive.
    EXPECT_EQ(virtualRobotProxy().SendItems(6, {}, nullptr, 0, &requestId), 2);
    EXPECT_EQ(requestId, 0);
    // All 32 sends have to succeed. Had the failed send kept its id, the last one would find none.
    // The kernel does not run in between, so no id is freed by an answer.
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(virtualRobotProxy().SendPayload(1, {}, nullptr, 0, &requestId), 0) << i;
    }
    // With no id left the result is 10 and the request id -1, unlike the 0 after a failed
    // delivery.
    EXPECT_EQ(virtualRobotProxy().SendItems(8, {}, nullptr, 0, &requestId), 10);
    EXPECT_EQ(requestId, -1);
}

TEST(VirtualRobotProxyTest, ArgumentsThatDoNotFitAreRefusedBeforeAnythingIsSent) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    // Nine items, one more than a message holds, so even the call with count 9 points at real
    // storage.
    VRobotItem items[9];
    int32_t requestId = 0;
    // Items may go to selectors 6, 7 and 8. The neighbours on both sides, 9 and 5, are refused.
    EXPECT_EQ(virtualRobotProxy().SendItems(9, {}, items, 1, &requestId), 4);
    EXPECT_EQ(virtualRobotProxy().SendItems(5, {}, items, 1, &requestId), 4);
    EXPECT_EQ(virtualRobotProxy().SendItems(6, {}, items, 9, &requestId), 4);
    EXPECT_EQ(virtualRobotProxy().SendItems(6, {}, nullptr, 1, &requestId), 4);
    EXPECT_EQ(virtualRobotProxy().SendItems(6, {}, items, 1, nullptr), 4);
    const std::string tooMuch(193, 'q');
    EXPECT_EQ(virtualRobotProxy().SendPayload(1, {}, tooMuch.data(), tooMuch.size(), &requestId),
              4);
    EXPECT_TRUE(world.MessagesFrom(self).empty());
}

}  // namespace
