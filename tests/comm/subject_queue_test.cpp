// The subject's queues and units: when notify messages go, what a full queue drops, skipping, and
// how many regions one message carries.
#include "subject_fixture.h"

namespace {

// Queues units of regions for built-in observers of the fixture's subject and checks when they
// leave as notify messages and when they are dropped. SetData and CommitUnit put a unit into the
// observer's queue; a message leaves once the observer has reported ready and its minimum of units
// is queued, and sending uses up that readiness. Reference counts show where a region is: one is
// the test's own, a second belongs to the queue or to a message not yet given back. Tests that
// need data to stay queued therefore hold back the ready report.
TEST_F(SubjectTest, OneNotifyPerReadyAndTheOldestUnitGoesWhenMaxUnitsAreQueued) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    RCRegion* regions[3] = {NewRegion(100), NewRegion(100), NewRegion(100)};
    Ready(observer4);
    EXPECT_EQ(subject().ReadyFlagOf(Entry(observer4.NotifyEntry())), 1);

    EXPECT_EQ(Unit({regions[0]}), 0);
    kernel.Run();
    ASSERT_EQ(observer4.Notifies().size(), 1u);
    const wire::NotifyBatch batch = observer4.Notifies()[0].Batch();
    // The size follows the entries carried: 16 bytes in front and 16 for one entry make 32, and
    // thirteen entries make the 224 of the last test.
    EXPECT_EQ(observer4.Notifies()[0].bytes.size(), 32u);
    EXPECT_EQ(batch.subjectReady, (wire::ServiceEntry{id, comm_test::kReadySelector}));
    EXPECT_EQ(batch.count, 1);
    EXPECT_EQ(batch.units, 1);
    EXPECT_EQ(batch.entries[0].regionId, regions[0]->RegionID());
    EXPECT_EQ(batch.entries[0].dataOffset, regions[0]->DataOffset());
    EXPECT_EQ(batch.entries[0].dataSize, 100u);
    EXPECT_NE(batch.entries[0].token, 0);
    EXPECT_EQ(subject().ReadyStateOf(Entry(observer4.NotifyEntry())), 0);

    EXPECT_EQ(Unit({regions[1]}), 0);  // queued: no permission to send
    StdoutCapture out;
    // The drop comes with the first region of the next unit, before any commit: one unit is queued
    // and maxUnits is 1, so regions[1] loses the queue's reference.
    EXPECT_EQ(subject().SetData(regions[2]), 0);  // maxUnits queued: the oldest goes silently
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(regions[1]->RefCount(), 1);
    EXPECT_EQ(regions[2]->RefCount(), 2);
    EXPECT_EQ(observer4.Notifies().size(), 1u);
    for (RCRegion* region : regions) {
        region->Release();
    }
}

TEST_F(SubjectTest, NothingGoesUntilMinUnitsAreQueued) {
    // The three numbers are skip, minUnits and maxUnits: no skipping, two units needed before a
    // message, three kept.
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 2, 3}), 0);
    Ready(observer4);
    RCRegion* a = NewRegion();
    RCRegion* b = NewRegion();
    Unit({a});
    kernel.Run();
    EXPECT_TRUE(observer4.Notifies().empty());
    Unit({b});
    kernel.Run();
    ASSERT_EQ(observer4.Notifies().size(), 1u);
    EXPECT_EQ(observer4.Notifies()[0].Batch().count, 2);
    EXPECT_EQ(observer4.Notifies()[0].Batch().units, 2);
    a->Release();
    b->Release();
}

TEST_F(SubjectTest, AFullQueueDropsTheOldestDataWithTheTextOfItsLimit) {
    subject().SetBufferSize(4);
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 3}), 0);
    RCRegion* r[5] = {NewRegion(), NewRegion(), NewRegion(), NewRegion(), NewRegion()};
    const std::string setData =
        "\tSetData(" + Printed(observer4.NotifyEntry().objectId, 21) + ")\n";
    {
        // An open unit of three regions fills a queue of four: the first region goes.
        subject().SetData(r[0]);
        subject().SetData(r[1]);
        subject().SetData(r[2]);
        StdoutCapture out;
        // Three regions take three of the four slots and the last is kept for the terminator, so a
        // fourth region finds no room. No unit is complete yet, which is why the result is 28 and
        // the text speaks of the minimum.
        EXPECT_EQ(subject().SetData(r[3]), 28);
        EXPECT_EQ(out.Take(),
                  "Fatal Error: Data thrown away before reaching minimum size.\n" + setData);
        EXPECT_EQ(r[0]->RefCount(), 1);
    }
    subject().DiscardQueue();
    {
        // One unit queued of three allowed, and the array is full: that unit goes.
        Unit({r[0]});
        subject().SetData(r[1]);
        StdoutCapture out;
        // The unit of r[0] takes two slots, region and terminator, and the open r[1] takes the
        // third. The committed unit goes and r[1] stays queued, as its count of 2 shows.
        EXPECT_EQ(subject().SetData(r[2]), 25);
        EXPECT_EQ(out.Take(),
                  "Error: Data is thrown away before reaching maximum size.\n" + setData);
        EXPECT_EQ(r[0]->RefCount(), 1);
        EXPECT_EQ(r[1]->RefCount(), 2);
    }
    subject().DiscardQueue();
    for (RCRegion* region : r) {
        EXPECT_EQ(region->RefCount(), 1);
        region->Release();
    }
}

TEST_F(SubjectTest, SkipTakesOneUnitInEverySkipPlusOne) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {1, 1, 1}), 0);
    RCRegion* regions[6];
    for (int i = 0; i < 6; ++i) {
        regions[i] = NewRegion();
        // A new ready before each unit rules out missing permission as the reason for a gap. Units
        // 0, 2 and 4 are skipped and 1, 3 and 5 are sent, hence the index 2 * k + 1.
        Ready(observer4);
        Unit({regions[i]});
        kernel.Run();
    }
    ASSERT_EQ(observer4.Notifies().size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(observer4.Notifies()[k].Batch().entries[0].regionId,
                  regions[2 * k + 1]->RegionID());
        EXPECT_EQ(observer4.Notifies()[k].Batch().entries[0].dataOffset,
                  regions[2 * k + 1]->DataOffset());
    }
    EXPECT_EQ(regions[0]->RefCount(), 1);  // never queued
    for (RCRegion* region : regions) {
        region->Release();
    }
}

TEST_F(SubjectTest, NotifyMessagesCarryWholeUnitsOfAtMostThirteenRegions) {
    subject().SetBufferSize(40);
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 10}), 0);
    std::vector<RCRegion*> regions;
    for (int i = 0; i < 14; ++i) {
        regions.push_back(NewRegion());
    }
    for (int u = 0; u < 7; ++u) {
        Unit({regions[2 * u], regions[2 * u + 1]});
    }
    EXPECT_EQ(subject().CommitUnit(), 0);  // a second commit makes no empty unit
    Ready(observer4);
    ASSERT_EQ(observer4.Notifies().size(), 1u);
    // Six units make 12 regions; the seventh would make 14, over the limit of 13, and a unit is
    // not split.
    EXPECT_EQ(observer4.Notifies()[0].Batch().count, 12);
    EXPECT_EQ(observer4.Notifies()[0].Batch().units, 6);
    Ready(observer4);
    ASSERT_EQ(observer4.Notifies().size(), 2u);
    EXPECT_EQ(observer4.Notifies()[1].Batch().count, 2);
    EXPECT_EQ(observer4.Notifies()[1].Batch().units, 1);
    EXPECT_EQ(observer4.Notifies()[1].Batch().entries[1].dataOffset, regions[13]->DataOffset());

    // A unit of fourteen regions never fits a message; the observer stays ready.
    for (RCRegion* region : regions) {
        subject().SetData(region);
    }
    subject().CommitUnit();
    Ready(observer4);
    EXPECT_EQ(observer4.Notifies().size(), 2u);
    EXPECT_EQ(subject().ReadyFlagOf(Entry(observer4.NotifyEntry())), 1);
    subject().DiscardQueue();
    const std::vector<int32_t> tokens = observer4.TakeTokens();
    ASSERT_EQ(tokens.size(), 14u);
    // Fourteen tokens need two reports, because one report holds at most 13.
    observer4.SendReady(wire::kKindReady, std::span(tokens).first(13));
    observer4.SendReady(wire::kKindReady, std::span(tokens).subspan(13));
    kernel.Run();
    for (RCRegion* region : regions) {
        EXPECT_EQ(region->RefCount(), 1);
        region->Release();
    }
}

TEST_F(SubjectTest, ThirteenAndOneGoInTwoMessages) {
    subject().SetBufferSize(20);
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 2}), 0);
    std::vector<RCRegion*> regions;
    for (int i = 0; i < 14; ++i) {
        regions.push_back(NewRegion());
        subject().SetData(regions.back());
        // The first commit closes a unit of exactly 13 regions, the second a unit of one. With
        // their terminators they take 16 of the 20 slots, so nothing is dropped.
        if (i == 12 || i == 13) {
            subject().CommitUnit();
        }
    }
    Ready(observer4);
    Ready(observer4);
    ASSERT_EQ(observer4.Notifies().size(), 2u);
    EXPECT_EQ(observer4.Notifies()[0].Batch().count, 13);
    EXPECT_EQ(observer4.Notifies()[1].Batch().count, 1);
    EXPECT_EQ(observer4.Notifies()[0].bytes.size(), 224u);
    for (RCRegion* region : regions) {
        region->Release();
    }
}

}  // namespace
