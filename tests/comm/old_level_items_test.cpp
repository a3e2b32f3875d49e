// Old-level notify messages whose last inline item claims more bytes than the item area holds:
// the whole message is refused, nothing of it is filed or mapped, and nothing is read past it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "comm_fixture.h"

namespace {

class OldLevelItemsTest : public CommFixture {
  protected:
    OldLevelItemsTest() {
        subjectPeer.replyLevel = -1;
        EXPECT_EQ(connector.Request(ObserverConnect(), wire::kConnect, subjectPeer.ControlEntry(),
                                    "Test.Subject.S"),
                  0);
        uint8_t* mapped = nullptr;
        region_ = subjectPeer.CreateRegion(4096, &mapped);
        comm_test::OnNotify() = [this](const ReceivedNotification&, VStatus status) {
            statuses_.push_back(status);
        };
    }
    int32_t region_ = 0;
    std::vector<VStatus> statuses_;
};

TEST_F(OldLevelItemsTest, AnInlineItemClaimingBytesBeyondTheItemAreaIsRefusedWhole) {
    // A region item, then an inline item whose data fills the 236-byte item area exactly.
    constexpr int32_t kData = 236 - 12 - 8;
    // The refused claims first: none of them may map the region the first item names.
    for (int32_t excess = 8; excess >= 0; --excess) {
        host::peers::ItemWriter items;
        items.Region(region_, 0).Word(ItemInline).Word(kData + excess);
        for (int32_t word = 0; word < kData / 4; ++word) {
            items.Word(0x5a5a5a5a);
        }
        ASSERT_EQ(items.Bytes().size(), 236u);
        statuses_.clear();
        const std::size_t recordsBefore = observer().Data().RecordCount();
        StdoutCapture out;
        subjectPeer.SendV10(ObserverNotify(), 2, items.Bytes());
        kernel.Run();
        ASSERT_EQ(statuses_.size(), 1u) << "excess " << excess;
        if (excess == 0) {
            EXPECT_EQ(statuses_[0], 0);
            EXPECT_EQ(observer().Data().RecordCount(), recordsBefore + 2);
            EXPECT_EQ(out.Take(), "");
        } else {
            EXPECT_EQ(statuses_[0], 12) << "excess " << excess;
            EXPECT_EQ(observer().Data().RecordCount(), recordsBefore) << "excess " << excess;
            EXPECT_EQ(booted_.CaptureText().find("region_attach"), std::string::npos);
            EXPECT_EQ(out.Take(), "Error ! VObserver" + Printed(id, comm_test::kNotifySelector) +
                                      "::NotifyHandler()\n\tMalformed notification: its items do "
                                      "not fit the message.\n")
                << "excess " << excess;
        }
    }
}

TEST_F(OldLevelItemsTest, AnItemLengthBeyondTheItemAreaIsRefused) {
    for (const int32_t length : {236, 237, 240, -1}) {
        // Region items all the way, so that a walk trusting the length would read past the record.
        wire::NotifyMessageV10 message{};
        message.type = wire::kTypeNotifyMessageV10;
        message.subjectReady = subjectPeer.ReadyEntry();
        message.count = length == 236 ? 1 : 14;
        message.length = length;
        for (std::size_t at = 0; at + 12 <= sizeof message.items; at += 12) {
            const int32_t item[3] = {ItemRegion, region_, 0};
            std::memcpy(message.items + at, item, sizeof item);
        }
        statuses_.clear();
        StdoutCapture out;
        subjectPeer.SendRaw(ObserverNotify(), &message, sizeof message);
        kernel.Run();
        ASSERT_EQ(statuses_.size(), 1u) << "length " << length;
        EXPECT_EQ(statuses_[0], length == 236 ? 0 : 12) << "length " << length;
    }
}

}  // namespace
