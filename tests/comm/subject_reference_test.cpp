// What the subject holds a reference to and gives back: the token table's room, a destroyed
// subject, returned tokens, regions that come back from the wrong observer, and copied data.
#include <algorithm>

#include "shm/vshm_ptr.h"
#include "subject_fixture.h"

namespace {

// Follows each reference the subject takes on a region until it is given back, by counting
// references while regions are queued, sent, returned or abandoned. A queued region holds one
// reference per queue; sending turns it into a token for a newer observer or a locked region for
// an old-level one. It ends when that observer returns it, when the observer is removed or when
// the subject is destroyed. Tests that need a small token table or a short life build their own
// subject and hand reports straight to its ReadyHandler; the others go through the kernel and the
// fixture's subject.
TEST_F(SubjectTest, ANotifyTakesOnlyTheUnitsThatTheTokenTableHasRoomFor) {
    // A subject whose table holds three references at once; two units of two regions need four.
    VSubject small(3);
    small.SetReadyEntry({id, comm_test::kReadySelector});
    AddDirectly(small, Entry(observer4.NotifyEntry()), AddObserver, 2);
    ASSERT_EQ(small.ObserverCount(), 1);
    RCRegion* r[4] = {NewRegion(), NewRegion(), NewRegion(), NewRegion()};
    for (int unit = 0; unit < 2; ++unit) {
        small.SetData(r[2 * unit]);
        small.SetData(r[2 * unit + 1]);
        small.CommitUnit();
    }
    ReadyReport ready = ReadyFrom(Entry(observer4.NotifyEntry()));
    small.ReadyHandler(&ready);
    kernel.Run();
    ASSERT_EQ(observer4.Notifies().size(), 1u);
    // The first unit takes two of the three places. The one left is too few for the second unit,
    // which waits whole instead of being sent in part.
    EXPECT_EQ(observer4.Notifies()[0].Batch().count, 2);
    EXPECT_EQ(small.OutstandingTokens(), 2u);

    // Once the tokens are back the second unit fits.
    const std::vector<int32_t> first = observer4.TakeTokens();
    // Kind 0 only returns the tokens. Keeping this apart from the ready report below shows that
    // room in the table and permission to send are separate conditions.
    ready.kind = 0;
    ready.count = 2;
    std::copy(first.begin(), first.end(), ready.tokens);
    small.ReadyHandler(&ready);
    ready.kind = KindReady;
    // The report object is reused, so the count must go back to 0; otherwise the tokens just
    // returned would be handed in a second time.
    ready.count = 0;
    small.ReadyHandler(&ready);
    kernel.Run();
    ASSERT_EQ(observer4.Notifies().size(), 2u);
    EXPECT_EQ(observer4.Notifies()[1].Batch().count, 2);
    const std::vector<int32_t> second = observer4.TakeTokens();
    ready.kind = 0;
    ready.count = 2;
    std::copy(second.begin(), second.end(), ready.tokens);
    // The subject is still alive when the counts are checked, so the last two references have to
    // come back through this report and not through its destructor.
    small.ReadyHandler(&ready);
    for (RCRegion* region : r) {
        EXPECT_EQ(region->RefCount(), 1);
        region->Release();
    }
}

TEST_F(SubjectTest, ANearlyFullTokenTableSendsTheUnitsThatFillItsRoomExactly) {
    // Three references at once, one of them already out: a unit of two fills the room that is
    // left, the unit of one behind it waits.
    VSubject small(3);
    small.SetReadyEntry({id, comm_test::kReadySelector});
    const ServiceEntry notify = Entry(observer4.NotifyEntry());
    AddDirectly(small, notify, AddObserver, 3);
    RCRegion* r[4] = {NewRegion(), NewRegion(), NewRegion(), NewRegion()};
    ReadyReport ready = ReadyFrom(notify);
    small.ReadyHandler(&ready);
    // The observer is already ready, so the commit sends r[0] at once, which takes one place in
    // the table and uses up the readiness. The next two units stay queued until the second ready
    // report; maxUnits of 3 keeps them from being dropped.
    small.SetData(r[0]);
    small.CommitUnit();
    small.SetData(r[1]);
    small.SetData(r[2]);
    small.CommitUnit();
    small.SetData(r[3]);
    small.CommitUnit();
    small.ReadyHandler(&ready);
    kernel.Run();
    ASSERT_EQ(observer4.Notifies().size(), 2u);
    const auto batch = observer4.Notifies()[1].Batch();
    ASSERT_EQ(batch.count, 2);
    EXPECT_EQ(batch.units, 1);
    EXPECT_EQ(small.OutstandingTokens(), 3u);
    // The tokens of both messages are taken together: one from the first and two from the second.
    std::vector<int32_t> tokens = observer4.TakeTokens();
    ASSERT_EQ(tokens.size(), 3u);
    for (const int32_t token : tokens) {
        EXPECT_NE(token, 0) << "every region sent is named by a token";
    }
    std::sort(tokens.begin(), tokens.end());
    // After sorting, equal tokens would be neighbours, so finding none proves all three differ.
    // With a shared token, a return could not tell which region it means.
    EXPECT_EQ(std::adjacent_find(tokens.begin(), tokens.end()), tokens.end());
    EXPECT_EQ(r[3]->RefCount(), 2) << "the unit that did not fit stays queued";

    // With the tokens back, the unit that waited goes.
    ready.kind = 0;
    ready.count = 3;
    std::copy(tokens.begin(), tokens.end(), ready.tokens);
    small.ReadyHandler(&ready);
    ready.kind = KindReady;
    ready.count = 0;
    small.ReadyHandler(&ready);
    kernel.Run();
    ASSERT_EQ(observer4.Notifies().size(), 3u);
    EXPECT_EQ(observer4.Notifies()[2].Batch().count, 1);
    const auto waited = observer4.Notifies()[2].Batch().entries[0];
    EXPECT_EQ(waited.regionId, r[3]->RegionID());
    EXPECT_EQ(waited.dataOffset, r[3]->DataOffset());
    const std::vector<int32_t> last = observer4.TakeTokens();
    ready.kind = 0;
    ready.count = 1;
    ready.tokens[0] = last.at(0);
    small.ReadyHandler(&ready);
    for (RCRegion* region : r) {
        EXPECT_EQ(region->RefCount(), 1);
        region->Release();
    }
}

TEST_F(SubjectTest, ADestroyedSubjectGivesBackEveryReferenceItHolds) {
    RCRegion* sent = NewRegion();
    RCRegion* queued = NewRegion();
    {
        VSubject own;
        own.SetReadyEntry({id, comm_test::kReadySelector});
        const ServiceEntry current = Entry(observer4.NotifyEntry());
        const ServiceEntry old = Entry(observer1.NotifyEntry());
        AddDirectly(own, current, AddObserver);
        AddDirectly(own, old, AddObserverV10);
        for (const ServiceEntry& notify : {current, old}) {
            const ReadyReport ready = ReadyFrom(notify);
            own.ReadyHandler(&ready);
        }
        own.SetData(sent);
        own.CommitUnit();  // a token for one observer, a locked region for the other
        own.SetData(queued);
        own.CommitUnit();
        ASSERT_EQ(own.OutstandingTokens(), 1u);
        ASSERT_EQ(own.LockedRegionCount(), 1u);
        // The count of sent is the test's own reference, the token's and the locked region's. The
        // count of queued is the test's own and one for each of the two queues, since neither
        // observer has reported ready again.
        ASSERT_EQ(sent->RefCount(), 3);
        ASSERT_EQ(queued->RefCount(), 3);
    }
    // Leaving the block destroyed the subject with nothing returned, so its destructor gave back
    // all four references: token, lock and two queue entries.
    EXPECT_EQ(sent->RefCount(), 1);
    EXPECT_EQ(queued->RefCount(), 1);
    sent->Release();
    queued->Release();
}

TEST_F(SubjectTest, ReturnedTokensReleaseTheirReferenceExactlyOnce) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 1}), 0);
    ASSERT_EQ(Add(observer1, wire::kAddObserver, {0, 1, 1}), 0);
    RCRegion* region = NewRegion();
    Ready(observer4);
    Ready(observer1);
    Unit({region});  // one unit, sent to both observers
    kernel.Run();
    EXPECT_EQ(region->RefCount(), 3);
    EXPECT_EQ(subject().OutstandingTokens(), 2u);
    const std::vector<int32_t> tokens = observer4.TakeTokens();
    ASSERT_EQ(tokens.size(), 1u);

    StdoutCapture out;
    // Only the first value is good. The zero, the repeated token and the number that was not
    // handed out print one line each, and the count falls by one, from 3 to 2.
    const int32_t returned[] = {tokens[0], 0, tokens[0], 0x12345};
    observer4.SendReady(wire::kKindReady, returned);
    kernel.Run();
    const std::string invalid = "ReadyHandler::Recceived invalid returned data.\n";
    EXPECT_EQ(out.Take(), invalid + invalid + invalid);
    EXPECT_EQ(region->RefCount(), 2);

    // The other observer's hand-out goes back when that observer is removed.
    ASSERT_EQ(Add(observer1, wire::kRemoveObserver), 0);
    EXPECT_EQ(region->RefCount(), 1);
    EXPECT_EQ(subject().OutstandingTokens(), 0u);
    region->Release();
}

TEST_F(SubjectTest, ARegionComesBackOnlyFromTheObserverItWasSentTo) {
    RCRegion* region = NewRegion();
    const std::string invalid = "ReadyHandler::Recceived invalid returned data.\n";
    {
        ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
        ASSERT_EQ(Add(observer1, wire::kAddObserver), 0);
        Ready(observer4);
        Ready(observer1);
        Unit({region});
        kernel.Run();
        const std::vector<int32_t> mine = observer4.TakeTokens();
        const std::vector<int32_t> theirs = observer1.TakeTokens();
        ASSERT_EQ(region->RefCount(), 3);
        {
            StdoutCapture out;
            // The token is genuine but was handed to observer4, so it is refused when observer1
            // returns it, and it stays valid for its owner.
            observer1.SendReady(0, mine);
            kernel.Run();
            EXPECT_EQ(out.Take(), invalid);
        }
        EXPECT_EQ(region->RefCount(), 3);
        observer1.SendReady(0, theirs);
        observer4.SendReady(0, mine);
        kernel.Run();
        EXPECT_EQ(region->RefCount(), 1);
        // Both observers are removed so that the same two can be added again at the old level.
        ASSERT_EQ(Add(observer4, wire::kRemoveObserver), 0);
        ASSERT_EQ(Add(observer1, wire::kRemoveObserver), 0);
    }
    {
        ASSERT_EQ(Add(observer4, wire::kAddObserverV10), 0);
        ASSERT_EQ(Add(observer1, wire::kAddObserverV10), 0);
        Ready(observer4);
        Ready(observer1);
        Unit({region});
        kernel.Run();
        ASSERT_EQ(subject().LockedRegionCount(), 2u);
        const wire::RegionPair pair{region->RegionID(), region->DataOffset()};
        const wire::RegionPair twice[] = {pair, pair};
        {
            StdoutCapture out;
            // Both observers were sent the same region, so their pairs are identical and only the
            // sender tells the locks apart. The first pair frees observer4's lock; the second must
            // not free observer1's, so one lock remains.
            observer4.SendReadyV10(0, twice);  // the second names what the other observer holds
            kernel.Run();
            EXPECT_NE(out.Take().find("\tUnknow region("), std::string::npos);
        }
        EXPECT_EQ(subject().LockedRegionCount(), 1u);
        observer1.SendReadyV10(0, std::span(twice).first(1));
        kernel.Run();
        EXPECT_EQ(subject().LockedRegionCount(), 0u);
    }
    EXPECT_EQ(region->RefCount(), 1);
    region->Release();
}

TEST_F(SubjectTest, CopiedDataLivesAsLongAsAQueueOrMessageHoldsIt) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    Ready(observer4);
    const char text[] = "hello, observer";
    // The size is 16, the 15 characters and the closing zero, so the string comparison below finds
    // its end inside the copied data.
    EXPECT_EQ(subject().SetData(text, sizeof text), 0);
    EXPECT_EQ(subject().CommitUnit(), 0);
    kernel.Run();
    ASSERT_EQ(observer4.Notifies().size(), 1u);
    const wire::NotifyBatchEntry entry = observer4.Notifies()[0].Batch().entries[0];
    EXPECT_EQ(entry.dataSize, sizeof text);
    // The peer reads the bytes from the region, mapped in its own view.
    void* base = nullptr;
    // The observer attaches the region by its id and gets a base address of its own. The message
    // carries an offset and not a pointer, so base plus offset leads to the text.
    ASSERT_EQ(kernel.AttachMemoryRegion(observer4.NotifyEntry().objectId, entry.regionId, &base),
              0);
    EXPECT_STREQ(static_cast<const char*>(base) + entry.dataOffset, text);
    EXPECT_EQ(subject().OutstandingTokens(), 1u);
    observer4.SendReady(wire::kKindReady, observer4.TakeTokens());
    kernel.Run();
    EXPECT_EQ(subject().OutstandingTokens(), 0u);
    // A counted pointer queues the region it holds, for all observers or for one.
    VShmPtr<char> pointer;
    pointer.Allocate(8);
    // With observer4 the only observer, both calls add a reference in the same queue: 1 for the
    // pointer and 2 for the queue make 3. No unit is committed in between, so maxUnits drops
    // nothing and no message goes.
    EXPECT_EQ(subject().SetData(pointer), 0);
    EXPECT_EQ(subject().SetData(Entry(observer4.NotifyEntry()), pointer), 0);
    EXPECT_EQ(pointer.Region()->RefCount(), 3);
    // Discarding also empties a unit that is still open, so only the pointer's own reference is
    // left.
    subject().DiscardQueue(Entry(observer4.NotifyEntry()));
    EXPECT_EQ(pointer.Region()->RefCount(), 1);
    // An empty pointer, a null address with a size and a null region give the same result. The
    // cast in the last call selects the overload that takes a region.
    EXPECT_EQ(subject().SetData(VShmPtr<char>()), VSubject::kNoRegion);
    EXPECT_EQ(subject().SetData(nullptr, 4), VSubject::kNoRegion);
    EXPECT_EQ(subject().SetData(static_cast<RCRegion*>(nullptr)), VSubject::kNoRegion);
}

}  // namespace
