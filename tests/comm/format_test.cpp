// Printed forms, the old level's notify message and the subject's token table, in-process.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "comm/connection_messages.h"
#include "comm/entry_form.h"
#include "comm/token_table.h"
#include "comm/vnotify_message.h"
#include "shm/rc_region.h"
#include "stdout_capture.h"

namespace {

TEST(EntryFormTest, PrintsObjectIdAsPointerAndSelectorUnsigned) {
    const struct {
        ServiceEntry entry;
        const char* text;
    } cases[] = {
        {{0x2c, 5}, "(OID:0x2c ,Sel:5)"},
        {{0, 0}, "(OID:0 ,Sel:0)"},
        {{-1, -1}, "(OID:0xffffffff ,Sel:4294967295)"},
        {{0x7fffffff, 7}, "(OID:0x7fffffff ,Sel:7)"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        out << EntryForm{c.entry};
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(MessageSizeTest, SentSizesFollowTheCounts) {
    // A batch grows by 16 bytes an entry: 16 + 16 is 32 and 16 + 13 * 16 is 224.
    EXPECT_EQ(NotifyBatch::SizeFor(1), 32u);
    EXPECT_EQ(NotifyBatch::SizeFor(13), 224u);
    EXPECT_EQ(ReadyReport::SizeFor(0), 20u);
    // Pairs take 8 bytes each after a head of 20: 20 + 13 * 8 is 124.
    EXPECT_EQ(ReadyReportV10::SizeFor(13), 124u);
}

// An item takes 12 bytes after a head of 20, so one item makes 32 bytes and 13 make 20 + 156 =
// 176. The item area ends at 19 items, or 228 bytes; the refused one must change neither the count
// nor the bytes.
TEST(VNotifyMessageTest, SetDataFillsTheItemAreaAndRefusesThe20thItem) {
    VNotifyMessage message;
    ASSERT_EQ(message.SetData(7, 0x30), 0);
    EXPECT_EQ(message.Size(), 32u);
    for (int i = 1; i < 13; ++i) {
        message.SetData(7, 0x30);
    }
    EXPECT_EQ(message.Size(), 176u);
    for (int i = 13; i < 18; ++i) {
        message.SetData(7, 0x30);
    }
    EXPECT_EQ(message.ItemBytes(), 216);
    EXPECT_EQ(message.SetData(8, 0x40), 0);  // the 19th
    EXPECT_EQ(message.ItemBytes(), 228);

    StdoutCapture out;
    EXPECT_EQ(message.SetData(9, 0x50), 20);
    EXPECT_EQ(out.Take(),
              "Error ! VSubject::VNotifyMessage::SetData()\n\tData size exceeded message size.\n");
    EXPECT_EQ(message.ItemCount(), 19);
    EXPECT_EQ(message.ItemBytes(), 228);

    // The wire bytes of the last accepted item: kind 2, region id, data offset.
    int32_t item[3];
    // The 19th item starts after 18 items of 12 bytes, at 216.
    std::memcpy(item, message.Items() + 216, sizeof item);
    EXPECT_EQ(item[0], ItemRegion);
    EXPECT_EQ(item[1], 8);
    EXPECT_EQ(item[2], 0x40);

    message.Reset();
    EXPECT_EQ(message.Size(), 20u);
}

// Regions that describe memory of nobody in particular, counted by the test.
RCRegion* Region(int32_t id) {
    return new RCRegion(id, 0, nullptr, 0);
}

// The table takes over a reference at each hand-out and gives one back at each return, so the
// counts below follow the calls: a starts at 1 + 3 and b at 1 + 1.
TEST(TokenTableTest, OneTokenPerRegionAndHolderCountingEveryHandOut) {
    TokenTable table;
    RCRegion* a = Region(1);
    RCRegion* b = Region(2);
    // Each hand-out takes over one reference of the caller's.
    for (int i = 0; i < 3; ++i) {
        a->Retain();
    }
    b->Retain();
    // Holders are told apart by address, not by value, which is why two equal zeros will do.
    const int observerOne = 0, observerTwo = 0;

    const int32_t first = table.HandOut(a, &observerOne);
    EXPECT_NE(first, 0);
    EXPECT_EQ(table.HandOut(a, &observerOne), first);  // sent twice: the same token
    const int32_t other = table.HandOut(a, &observerTwo);
    const int32_t forB = table.HandOut(b, &observerOne);
    EXPECT_NE(other, first);
    EXPECT_NE(forB, first);
    // Three hand-outs of a and one of b; the repeated token counts twice.
    EXPECT_EQ(table.Outstanding(), 4u);
    EXPECT_EQ(a->RefCount(), 4);

    EXPECT_TRUE(table.Return(first));
    EXPECT_TRUE(table.Return(first));
    EXPECT_FALSE(table.Return(first));  // both hand-outs are back
    EXPECT_FALSE(table.Return(0));
    EXPECT_FALSE(table.Return(0x7fffffff));
    // Two of the four references came back with the two returns.
    EXPECT_EQ(a->RefCount(), 2);

    // Gives back the hand-out to observerTwo, which leaves a with the test's own reference and
    // makes the token stale.
    table.ReleaseHeldBy(&observerTwo);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(table.Outstanding(), 1u);
    EXPECT_FALSE(table.Return(other));
    table.ReleaseAll();
    EXPECT_EQ(table.Outstanding(), 0u);
    EXPECT_EQ(b->RefCount(), 1);
    a->Release();
    b->Release();
}

// With room for two slots, the test first reuses a freed slot and then fills the table. Each
// region starts with two references, one for the table and one for the test.
TEST(TokenTableTest, AReusedSlotGetsAFreshTokenAndTheCapacityIsKept) {
    TokenTable table(2);
    RCRegion* regions[3] = {Region(1), Region(2), Region(3)};
    for (RCRegion* region : regions) {
        region->Retain();
    }
    const int holder = 0;
    const int32_t stale = table.HandOut(regions[0], &holder);
    ASSERT_TRUE(table.Return(stale));
    // The return consumed a reference; this restores the count to 2 for the refused hand-out
    // further down.
    regions[0]->Retain();
    const int32_t fresh = table.HandOut(regions[1], &holder);
    EXPECT_NE(fresh, stale);
    EXPECT_FALSE(table.Return(stale));  // names the old hand-out, not the region in its slot now
    EXPECT_EQ(regions[1]->RefCount(), 2);

    // One of the two slots is in use, so there is room for exactly one more.
    EXPECT_TRUE(table.CanHandOut(1));
    EXPECT_NE(table.HandOut(regions[2], &holder), 0);
    EXPECT_FALSE(table.CanHandOut(1));
    EXPECT_EQ(table.HandOut(regions[0], &holder), 0);  // full: the reference stays the caller's
    EXPECT_EQ(regions[0]->RefCount(), 2);
    table.ReleaseAll();
    EXPECT_EQ(regions[1]->RefCount(), 1);
    EXPECT_EQ(regions[2]->RefCount(), 1);
    // The refused hand-out left its reference with the caller, so this region has one more to drop
    // than the others.
    regions[0]->Release();
    for (RCRegion* region : regions) {
        region->Release();
    }
}

// Beyond the first 32 slots the table grows its lookup: every pair still finds its own token,
// before and after others are freed around it.
TEST(TokenTableTest, ManyPairsKeepTheirTokensAsTheTableGrowsAndShrinks) {
    TokenTable table;
    std::vector<RCRegion*> regions;
    for (int i = 0; i < 100; ++i) {
        regions.push_back(Region(i + 1));
    }
    // The values do not matter; the two addresses are the two holders.
    const int holders[2] = {0, 0};
    std::map<std::pair<int, int>, int32_t> tokens;
    for (int i = 0; i < 100; ++i) {
        for (int h = 0; h < 2; ++h) {
            regions[i]->Retain();
            tokens[std::pair(i, h)] = table.HandOut(regions[i], &holders[h]);
        }
    }
    std::set<int32_t> distinct;
    for (const auto& [pair, token] : tokens) {
        distinct.insert(token);
    }
    // 100 regions with two holders each must give 200 different tokens.
    EXPECT_EQ(distinct.size(), 200u);
    // Frees 50 hand-outs of the first holder, scattered among the ones that stay.
    for (int i = 0; i < 100; i += 2) {
        ASSERT_TRUE(table.Return(tokens[std::pair(i, 0)]));
    }
    for (int i = 0; i < 100; ++i) {
        // A second hand-out of a live pair needs its own reference and must find the token given
        // before.
        regions[i]->Retain();
        const int32_t again = table.HandOut(regions[i], &holders[1]);
        EXPECT_EQ(again, tokens[std::pair(i, 1)]) << i;
    }
    // 200 less the 50 returned, plus the 100 handed out again.
    EXPECT_EQ(table.Outstanding(), 250u);
    table.ReleaseAll();
    for (RCRegion* region : regions) {
        EXPECT_EQ(region->RefCount(), 1);
        region->Release();
    }
}

}  // namespace
