// Ready reports to the subject: not ready, old-level observers, a notify that cannot be sent,
// ready messages it refuses, and its counters over all observers.
#include <cstring>
#include <sstream>

#include "subject_fixture.h"

namespace {

// Sends ready reports of both levels, acceptable and not, to the fixture's subject and checks
// their effect on queues, references and counters. A report carries two things that act
// separately: its kind, which permits a notify or stops queuing, and the tokens or region pairs
// that give sent regions back. Reports and notifies travel through the kernel, so their effects
// are checked after it has run. Error text is part of the expected behaviour, so standard output
// is captured around the calls that print it.
TEST_F(SubjectTest, NotReadyDropsTheQueueAndStopsQueuingUntilTheNextReady) {
    subject().SetBufferSize(10);
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 3}), 0);
    RCRegion* a = NewRegion();
    RCRegion* b = NewRegion();
    Unit({a});
    Unit({b});
    EXPECT_EQ(b->RefCount(), 2);
    observer4.SendReady(wire::kKindNotReady, {});
    kernel.Run();
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 1);
    EXPECT_EQ(subject().ReadyStateOf(Entry(observer4.NotifyEntry())), -1);
    // The result is 0 although nothing is stored; only the reference count shows that the region
    // was passed over.
    EXPECT_EQ(subject().SetData(a), 0);
    EXPECT_EQ(a->RefCount(), 1);  // not queued
    Ready(observer4);
    Unit({a});
    kernel.Run();
    EXPECT_EQ(observer4.Notifies().size(), 1u);
    a->Release();
    b->Release();
}

TEST_F(SubjectTest, OldLevelObserversGetVNotifyMessagesAndUnlockByPairs) {
    ASSERT_EQ(Add(observer1, wire::kAddObserverV10, {0, 5, 9}), 0);
    RCRegion* a = NewRegion();
    RCRegion* b = NewRegion();
    Ready(observer1);
    Unit({a, b});
    kernel.Run();
    ASSERT_EQ(observer1.Notifies().size(), 1u);
    const wire::NotifyMessageV10 message = observer1.Notifies()[0].Message();
    // The items take 24 bytes and 20 come before them. Each region is three 32-bit values, the
    // item kind, the region id and the data offset, so items[2] and items[5] are the two offsets.
    EXPECT_EQ(observer1.Notifies()[0].bytes.size(), 44u);
    EXPECT_EQ(message.type, wire::kTypeNotifyMessageV10);
    EXPECT_EQ(message.subjectReady, (wire::ServiceEntry{id, comm_test::kReadySelector}));
    EXPECT_EQ(message.count, 2);
    EXPECT_EQ(message.length, 24);
    int32_t items[6];
    std::memcpy(items, message.items, sizeof items);
    EXPECT_EQ(items[0], wire::kItemRegion);
    EXPECT_EQ(items[1], a->RegionID());
    EXPECT_EQ(static_cast<uint32_t>(items[2]), a->DataOffset());
    EXPECT_EQ(static_cast<uint32_t>(items[5]), b->DataOffset());
    EXPECT_EQ(subject().LockedRegionCount(), 2u);

    // minUnits = maxUnits = 1 whatever the add asked: a second unit replaces the first.
    RCRegion* c = NewRegion();
    Unit({c});
    Unit({a});
    EXPECT_EQ(c->RefCount(), 1);

    // A kind that asks for nothing: only the pairs are taken.
    StdoutCapture out;
    // The first pair unlocks a. The second is reported as invalid, and the third names a again
    // when its lock is already gone, so it is unknown. Region b is not named and stays locked.
    const wire::RegionPair pairs[] = {
        {a->RegionID(), a->DataOffset()}, {-1, 0xffffffffu}, {a->RegionID(), a->DataOffset()}};
    observer1.SendReadyV10(0, pairs);
    kernel.Run();
    std::ostringstream unknown;
    unknown << "Error ! VSubject" << SubjectName() << "::ReadyHandlerV10()\n\tUnknow region(0x"
            << std::hex << a->RegionID() << ", 0x" << a->DataOffset() << ")\n";
    EXPECT_EQ(out.Take(), "Error ! VSubject" + SubjectName() +
                              "::ReadyHandler()\n\tInvalid unlock information from observer\n" +
                              unknown.str());
    // The unit of a is still queued, so a second message here would mean that kind 0 had counted
    // as ready.
    EXPECT_EQ(observer1.Notifies().size(), 1u);
    EXPECT_EQ(a->RefCount(), 2);  // the test's own and the queue's
    EXPECT_EQ(subject().LockedRegionCount(), 1u);

    // What a removed observer never unlocked goes with it.
    ASSERT_EQ(Add(observer1, wire::kRemoveObserverV10), 0);
    EXPECT_EQ(subject().LockedRegionCount(), 0u);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 1);
    for (RCRegion* region : {a, b, c}) {
        region->Release();
    }
}

TEST_F(SubjectTest, AFailedNotifySendLosesTheUnitsButNoReference) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    ASSERT_EQ(Add(observer1, wire::kAddObserverV10), 0);
    Ready(observer4);
    Ready(observer1);
    RCRegion* region = NewRegion();
    // The subject's first and second send fail, one for each observer. Different codes show in the
    // output that both were tried, so the first failure does not keep the second observer from its
    // turn.
    kernel.Faults().FailGate(id, Gate::Send, 1, -42);
    kernel.Faults().FailGate(id, Gate::Send, 2, -43);
    StdoutCapture out;
    EXPECT_EQ(Unit({region}), 2);
    EXPECT_EQ(out.Take(), "Error ! VSubject" + SubjectName() +
                              "::SendNotify()\n\tSend() failed.[-42]\n" + "Error ! VSubject" +
                              SubjectName() + "::SendNotify()\n\tSend() failed.[-43]\n");
    EXPECT_EQ(region->RefCount(), 1);
    EXPECT_EQ(subject().OutstandingTokens(), 0u);
    EXPECT_EQ(subject().LockedRegionCount(), 0u);
    // A failed send uses up the readiness just as a successful one does, so neither observer
    // counts as ready afterwards.
    EXPECT_EQ(subject().ReadyObserverCount(), 0);
    // An empty queue of 14 slots reports 13, because one slot is kept for the terminator.
    EXPECT_EQ(subject().FreeQueueSlots(), 13);  // the units are gone from the queues
    region->Release();
}

TEST_F(SubjectTest, ReadyMessagesThatCannotBeTakenAreRefused) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    RCRegion* region = NewRegion();
    Ready(observer4);
    Unit({region});
    kernel.Run();
    const std::vector<int32_t> tokens = observer4.TakeTokens();
    const wire::ServiceEntry ready{id, comm_test::kReadySelector};

    wire::ReadyReport report{};
    report.type = wire::kTypeOldReadyMessage;
    report.observerNotify = observer4.NotifyEntry();
    const std::string observerName = Printed(observer4.NotifyEntry().objectId, 21);
    {
        StdoutCapture out;
        // Both messages are sent before the kernel runs, and the type changes in between. The
        // output names both cases, so each message has to carry its own copy of the bytes.
        observer4.SendRaw(ready, &report, 20);
        report.type = 77;
        observer4.SendRaw(ready, &report, 20);
        kernel.Run();
        EXPECT_EQ(out.Take(),
                  "VSubject" + SubjectName() +
                      "::ReadyHandler()\n\tChatterbus version mismatch ! VObserver" + observerName +
                      " version 2.1 is connected to VSubject version 2.2.\n" + "Error ! VSubject" +
                      SubjectName() + "::ReadyHandler()\n\tWrong Message Type [77]\n");
    }
    {
        // More tokens than a report holds: nothing of it is taken, the good token included.
        report.type = wire::kTypeReadyReport;
        report.kind = wire::kKindReady;
        // The limit is 13. The count is refused before anything else is used: tokens[0] is a valid
        // token but the region keeps its reference, and the ready kind has no effect, so the state
        // stays 0.
        report.count = 14;
        report.tokens[0] = tokens[0];
        StdoutCapture out;
        observer4.SendRaw(ready, &report, sizeof report);
        kernel.Run();
        EXPECT_EQ(out.Take(), "Error ! VSubject" + SubjectName() +
                                  "::ReadyHandler()\n\tReturned data count out of range [14]\n");
        EXPECT_EQ(region->RefCount(), 2);
        EXPECT_EQ(subject().ReadyStateOf(Entry(observer4.NotifyEntry())), 0);
    }
    {
        // The old level's report holds 29 pairs: 29 are taken (none names a sent region), 30 not.
        wire::ReadyReportV10 old{};
        old.type = wire::kTypeReadyReportV10;
        // The message type decides how a report is read, not the level the observer was added
        // with: observer4 was added at the newer level and its old report is still processed.
        old.observerNotify = observer4.NotifyEntry();
        old.count = 29;
        StdoutCapture out;
        observer4.SendRaw(ready, &old, sizeof old);
        old.count = 30;
        observer4.SendRaw(ready, &old, sizeof old);
        kernel.Run();
        const std::string text = out.Take();
        std::string unknown;
        // The pairs are all zero and match no sent region, so 29 lines appear, with zero printed
        // without a 0x prefix. The report of 30 adds only the range error, as none of its pairs is
        // looked up.
        for (int i = 0; i < 29; ++i) {
            unknown +=
                "Error ! VSubject" + SubjectName() + "::ReadyHandlerV10()\n\tUnknow region(0, 0)\n";
        }
        EXPECT_EQ(text, unknown + "Error ! VSubject" + SubjectName() +
                            "::ReadyHandler()\n\tReturned data count out of range [30]\n");
    }
    {
        // The report still holds the valid token in tokens[0]. A sender that is not registered
        // cannot give it back, so the region keeps both references.
        report.count = 1;
        report.observerNotify = observer1.NotifyEntry();  // not connected
        StdoutCapture out;
        observer1.SendRaw(ready, &report, wire::ReadyReportSize(1));
        kernel.Run();
        const std::string stranger = Printed(observer1.NotifyEntry().objectId, 21);
        EXPECT_EQ(out.Take(), "VSubject" + SubjectName() +
                                  "::findObserver()\n\tNo such observer registered: " + stranger +
                                  "\n" + SubjectName() + "Error:Cannot find Observer[" + stranger +
                                  "] !!\n");
        EXPECT_EQ(region->RefCount(), 2);
    }
    // After all the refusals the token is still good for its one return, now from the observer
    // that received it.
    observer4.SendReady(wire::kKindReady, tokens);
    kernel.Run();
    EXPECT_EQ(region->RefCount(), 1);
    region->Release();
}

TEST_F(SubjectTest, ReadyCountersAndFreeSlotsOverAllObservers) {
    EXPECT_EQ(subject().FreeQueueSlots(), 0);
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 1}), 0);
    ASSERT_EQ(Add(observer1, wire::kAddObserver, {0, 1, 10}), 0);
    RCRegion* a = NewRegion();
    RCRegion* b = NewRegion();
    // Both regions go to observer4 alone and form one unit of three slots with the terminator. The
    // count over all observers is the smallest one, 10 against 19.
    subject().SetData(Entry(observer4.NotifyEntry()), a);
    subject().SetData(Entry(observer4.NotifyEntry()), b);
    subject().CommitUnit(Entry(observer4.NotifyEntry()));
    EXPECT_EQ(subject().FreeQueueSlots(), 10);  // 14 - 3 - 1, below 20 - 0 - 1
    EXPECT_EQ(subject().SettledReadyCount(), 0);
    Ready(observer4);
    EXPECT_EQ(subject().ReadyObserverCount(), 0);  // the notify went at once
    Ready(observer1);
    EXPECT_EQ(subject().ReadyObserverCount(), 1);
    // A not ready report still gives back the tokens it carries: a went out in the notify, and its
    // count is down to 1 at the end.
    observer4.SendReady(wire::kKindNotReady, observer4.TakeTokens());
    kernel.Run();
    EXPECT_EQ(subject().SettledReadyCount(), 1);

    const ServiceEntry stranger{99, 99};
    StdoutCapture out;
    // The object id 99 is printed as 0x63 and the selector in decimal. Five calls print one line
    // each; for the last two, 0 is also an ordinary answer, so the text is what reveals the
    // unknown observer.
    EXPECT_EQ(subject().SetData(stranger, a), 4);
    EXPECT_EQ(subject().CommitUnit(stranger), 4);
    EXPECT_EQ(subject().DiscardQueue(stranger), 4);
    EXPECT_EQ(subject().FreeQueueSlots(stranger), 0);
    EXPECT_EQ(subject().ReadyStateOf(stranger), 0);
    EXPECT_EQ(out.Take().size(), 5 * ("VSubject" + SubjectName() +
                                      "::findObserver()\n\tNo such observer registered: (OID:0x63 "
                                      ",Sel:99)\n")
                                         .size());
    EXPECT_EQ(a->RefCount(), 1);
    a->Release();
    b->Release();
}

}  // namespace
