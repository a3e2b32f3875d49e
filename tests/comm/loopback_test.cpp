// The in-object delivery of control messages, through the entries of a loaded test object.
#include <gtest/gtest.h>

#include <cstring>

#include "booted_object.h"
#include "comm/loopback.h"
#include "comm_test_program.h"

namespace {

using comm_test::EntryStatuses;

class LoopbackTest : public testing::Test {
  protected:
    void SetUp() override {
        // The statuses are static and would still hold those of the test before.
        EntryStatuses().clear();
        booted_.Boot();
    }
    static std::size_t Pending() { return pendingReplySlots->size(); }

    BootedObject booted_{comm_test::Module()};
};

TEST_F(LoopbackTest, AnAnsweredDeliveryHandsOverItsReplyOnce) {
    ReplySlot* slot = nullptr;
    ASSERT_EQ(LocalSend(comm_test::kAnswerOnce, "x", 1, &slot), 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(EntryStatuses(), std::vector<VStatus>{0});

    // Four bytes short of the 20-byte answer, to get a refusal that still reports the size needed.
    uint8_t small[16];
    std::size_t size = 0;
    EXPECT_EQ(LocalReceiveReply(slot, small, sizeof small, &size), LoopbackBufferTooSmall);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(Pending(), 1u);  // the answer stays for a larger buffer

    uint8_t answer[20] = {};
    EXPECT_EQ(LocalReceiveReply(slot, answer, sizeof answer, nullptr), 0);
    EXPECT_EQ(answer[19], 19);
    EXPECT_EQ(Pending(), 0u);
    // The successful receive took the slot off the pending list, so the same pointer is now
    // refused.
    EXPECT_EQ(LocalReceiveReply(slot, answer, sizeof answer, nullptr), LoopbackNotPending);
}

TEST_F(LoopbackTest, SendRefusals) {
    // Starts as a non-null value, so that the null seen after the refusal must have been written
    // by LocalSend.
    ReplySlot* slot = reinterpret_cast<ReplySlot*>(&slot);
    EXPECT_EQ(LocalSend(9, nullptr, 0, &slot), LoopbackNoEntry);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(LocalSend(-1, nullptr, 0, &slot), LoopbackNoEntry);
    EXPECT_EQ(LocalSend(comm_test::kAnswerOnce, nullptr, 0, nullptr), LoopbackNoSlotPlace);

    // The entry runs but leaves the slot unanswered; LocalSend then frees it and hands none out.
    EXPECT_EQ(LocalSend(comm_test::kNoAnswer, nullptr, 0, &slot), LoopbackNotAnswered);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(LoopbackTest, ASecondAnswerAndAnAnswerWithNothingPendingAreRefused) {
    // No delivery is running, so there is no slot to answer.
    EXPECT_EQ(LocalReply(nullptr, 0), LoopbackNotAnswered);
    ReplySlot* slot = nullptr;
    ASSERT_EQ(LocalSend(comm_test::kAnswerTwice, nullptr, 0, &slot), 0);
    // The first answer settles the slot, so the second finds nothing waiting, and the first one is
    // what the caller collects.
    EXPECT_EQ(EntryStatuses(), (std::vector<VStatus>{0, LoopbackNotAnswered}));
    // A zero-sized buffer drops the answer but still tells its size.
    std::size_t size = 0;
    EXPECT_EQ(LocalReceiveReply(slot, nullptr, 0, &size), 0);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(LoopbackTest, NestedDeliveriesAreAnsweredInnermostFirst) {
    ReplySlot* slot = nullptr;
    ASSERT_EQ(LocalSend(comm_test::kNested, nullptr, 0, &slot), 0);
    // In order: the inner reply, the nested send, its receive and the outer reply. Had the outer
    // slot been answered first, the bytes below would not be 0xee.
    EXPECT_EQ(EntryStatuses(), (std::vector<VStatus>{0, 0, 0, 0}));
    uint8_t answer[20] = {};
    ASSERT_EQ(LocalReceiveReply(slot, answer, sizeof answer, nullptr), 0);
    EXPECT_EQ(answer[0], 0xee);
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(LoopbackTest, AGivenUpSlotIsFreedByTheAnswerThatMeetsIt) {
    ReplySlot* slot = nullptr;
    // The slot is gone when the entry returns, so the delivery counts as unanswered.
    EXPECT_EQ(LocalSend(comm_test::kCancelThenAnswer, nullptr, 0, &slot), LoopbackNotAnswered);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(EntryStatuses(), (std::vector<VStatus>{0, LoopbackNotPending}));
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(LoopbackTest, CancelFreesAnsweredSlots) {
    ReplySlot* slot = nullptr;
    ASSERT_EQ(LocalSend(comm_test::kAnswerOnce, nullptr, 0, &slot), 0);
    EXPECT_EQ(LocalCancel(slot), 0);
    EXPECT_EQ(Pending(), 0u);
    uint8_t answer[20];
    // Eight bytes cannot take the 20-byte answer. LocalCall hands no slot to its caller, so it has
    // to give the slot up itself or it would stay pending.
    EXPECT_EQ(LocalCall(comm_test::kAnswerOnce, nullptr, 0, answer, 8), LoopbackBufferTooSmall);
    EXPECT_EQ(Pending(), 0u);  // the call gave the slot up
    EXPECT_EQ(LocalCall(comm_test::kAnswerOnce, nullptr, 0, answer, sizeof answer), 0);
}

// Slots in the states a delivery leaves behind, placed as LocalSend places them, without an entry.
TEST_F(LoopbackTest, EveryStateOfASlotGivesItsStatus) {
    // Gives the slot to the pending list; the loopback calls below free it, so the test deletes
    // none.
    const auto deliver = [](int32_t state) {
        auto* slot = new ReplySlot;
        slot->state = state;
        pendingReplySlots->push_back(slot);
        return slot;
    };
    uint8_t answer[20];

    ReplySlot* waiting = deliver(SlotWaiting);
    EXPECT_EQ(LocalReceiveReply(waiting, answer, sizeof answer, nullptr), LoopbackNoAnswerYet);
    // Cancelling a waiting slot marks it and leaves it on the list, because an answer may still
    // come; the next LocalReply meets it and takes it off.
    EXPECT_EQ(LocalCancel(waiting), 0);
    EXPECT_EQ(LocalCancel(waiting), LoopbackNotPending);
    EXPECT_EQ(LocalReceiveReply(waiting, answer, sizeof answer, nullptr), LoopbackNotPending);
    EXPECT_EQ(LocalReply(answer, sizeof answer), LoopbackNotPending);  // and frees it
    EXPECT_EQ(Pending(), 0u);

    // An answer that cannot be copied is lost; the slot goes when the loss is collected.
    ReplySlot* lost = deliver(SlotWaiting);
    // A null answer with a size of 20 cannot be copied. The slot then counts as answered, so a
    // second reply finds nothing waiting.
    EXPECT_EQ(LocalReply(nullptr, sizeof answer), LoopbackNoMemory);
    EXPECT_EQ(LocalReply(answer, sizeof answer), LoopbackNotAnswered);
    EXPECT_EQ(LocalReceiveReply(lost, answer, sizeof answer, nullptr), LoopbackAnswerLost);
    EXPECT_EQ(Pending(), 0u);
    // Here the loss is already recorded and no answer is due, so the cancel frees the slot at
    // once.
    EXPECT_EQ(LocalCancel(deliver(SlotReplyLost)), 0);
    EXPECT_EQ(Pending(), 0u);

    // A state that none of the cases above uses. Receive and cancel refuse it and leave it in
    // place; the reply removes it.
    ReplySlot* broken = deliver(7);
    EXPECT_EQ(LocalReceiveReply(broken, answer, sizeof answer, nullptr), LoopbackNotDelivered);
    EXPECT_EQ(LocalCancel(broken), LoopbackNotDelivered);
    EXPECT_EQ(LocalReply(answer, sizeof answer), LoopbackNotDelivered);  // and frees it
    EXPECT_EQ(Pending(), 0u);
    // A null pointer on the list must be dropped like a broken slot, not followed.
    pendingReplySlots->push_back(nullptr);
    EXPECT_EQ(LocalReply(answer, sizeof answer), LoopbackNotDelivered);
    EXPECT_EQ(Pending(), 0u);
}

}  // namespace
