// The subject of the loaded test object against built-in observers of both levels: connection
// control, queues and units, notify messages, ready reports and every refusal text.
#include <algorithm>
#include <cstring>

#include "comm_fixture.h"
#include "shm/vshm_ptr.h"

namespace {

using host::peers::ObserverPeer;

// Drives a subject through the fixture's kernel and checks its side of the protocol by status,
// printed text and reference counts. An add connects a peer. SetData and CommitUnit fill that
// peer's queue, and a notify leaves once enough units and a ready from the peer are both there, in
// either order. The peer then returns tokens, or region pairs at the V10 level, which end the
// hand-out. Region counts tie the steps together: one for the test, one for each queue entry and
// one for each hand-out not yet returned. Messages sent with SendReady or SendRaw take effect at
// the next kernel.Run().
class SubjectTest : public CommFixture {
  protected:
    // Queue capacity as the subject reports it: free slots of an empty queue plus the terminator.
    int Capacity(const ObserverPeer& peer) {
        // Holds only while the peer is connected and its queue is empty. Queued regions and their
        // terminators lower the free count, and an unknown observer reports 0 free slots, which
        // would read here as a capacity of 1.
        return subject().FreeQueueSlots(Entry(peer.NotifyEntry())) + 1;
    }
    // Queues `regions` as one unit for every observer.
    VStatus Unit(std::initializer_list<RCRegion*> regions) {
        // The results of SetData are dropped and only the status of CommitUnit comes back, so
        // tests that check a drop code such as 25 or 28 call SetData themselves.
        for (RCRegion* region : regions) {
            subject().SetData(region);
        }
        return subject().CommitUnit();
    }
};

// An add and a remove each get a full reply. The reply to the add also names the entry to which
// the observer must send its ready reports, and the level agreed on.
TEST_F(SubjectTest, AddAndRemoveAnswerThroughTheKernel) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    EXPECT_EQ(observer4.LastReply().type, wire::kTypeControlReply);
    EXPECT_EQ(observer4.LastReply().status, 0);
    EXPECT_EQ(observer4.LastReply().subjectReady, (wire::Entry{id, comm_test::kReadySelector}));
    EXPECT_EQ(observer4.LastReply().level, wire::kLevelCurrent);
    EXPECT_EQ(subject().ObserverCount(), 1);

    ASSERT_EQ(Add(observer4, wire::kRemoveObserver), 0);
    EXPECT_EQ(observer4.LastReply().status, 0);
    EXPECT_EQ(subject().ObserverCount(), 0);
}

// A buffer size other than 0 is the capacity as it stands. With 0 the capacity is maxUnits x (unit
// size + 1), the extra slot being each unit's terminator, but at least 14: 10 x 2 = 20 and 4 x 4 =
// 16, while 1 x 2 = 2 is raised to 14. A V10 add counts as one unit whatever it asks, so its 9
// units still give 14.
TEST_F(SubjectTest, QueueCapacityComesFromBufferSizeOrFromTheUnits) {
    const struct {
        int bufferSize;
        int notifyUnitSize;
        int32_t command;
        uint32_t maxUnits;
        int capacity;
    } cases[] = {
        {0, 1, wire::kAddObserver, 1, 14},    {0, 1, wire::kAddObserver, 10, 20},
        {0, 3, wire::kAddObserver, 4, 16},    {5, 1, wire::kAddObserver, 50, 5},
        {5, 1, wire::kAddObserverV10, 50, 5}, {0, 1, wire::kAddObserverV10, 9, 14},
        {2, 1, wire::kAddObserver, 1, 2},
    };
    for (const auto& c : cases) {
        // Both setters are refused while an observer is connected, so each round must end with the
        // remove below before the next one can set its sizes.
        ASSERT_EQ(subject().SetBufferSize(c.bufferSize), 0);
        ASSERT_EQ(subject().SetNotifyUnitSize(c.notifyUnitSize), 0);
        ASSERT_EQ(Add(observer4, c.command, {0, 1, c.maxUnits}), 0);
        EXPECT_EQ(Capacity(observer4), c.capacity) << c.bufferSize << " " << c.maxUnits;
        ASSERT_EQ(Add(observer4, wire::kRemoveObserver), 0);
    }
}

// The add message itself is answered normally. The refusal is in the reply's status, and no record
// is left behind.
TEST_F(SubjectTest, AnAddWhoseQueueCannotHoldARegionAndItsTerminatorIsRefused) {
    const struct {
        int bufferSize;
        int notifyUnitSize;
        uint32_t maxUnits;
    } cases[] = {
        {1, 1, 1},            // no room for the terminator
        {-3, 1, 1},           // negative
        {0, 1, 0x80000000u},  // maxUnits x 2 does not fit 32 bits
        {0, 0, 1u << 21},     // fits 32 bits, but not in reason
        {0, -2, 1},           // unit size + 1 wraps around
    };
    for (const auto& c : cases) {
        // The setters' results are not checked here, as it is the add that must refuse a bad size.
        // No observer is connected in any round, so none of these calls is turned down for that
        // reason.
        subject().SetBufferSize(c.bufferSize);
        subject().SetNotifyUnitSize(c.notifyUnitSize);
        StdoutCapture out;
        // 0x80000000 x 2 is 2^32, which would wrap to 0 in 32 bits, and 2^21 x (0 + 1) is 2097152
        // slots, which fits but is still refused.
        ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, c.maxUnits}), 0);
        EXPECT_EQ(observer4.LastReply().status, VSubject::kNoQueue);
        EXPECT_EQ(subject().ObserverCount(), 0);
        EXPECT_NE(out.Take().find("\tCannot make a queue for observer"), std::string::npos);
    }
}

// The sizes decide a queue's capacity when an observer is added, and the ready entry is handed out
// in the add's reply, so none of the three may change under a connected observer.
TEST_F(SubjectTest, SettersAreRefusedWhileAnObserverIsConnected) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    StdoutCapture out;
    EXPECT_EQ(subject().SetBufferSize(30), 7);
    EXPECT_EQ(subject().SetNotifyUnitSize(3), 7);
    EXPECT_EQ(subject().SetReadyEntry({1, 1}), 7);
    const std::string line2 = "\tCannot set entry after connection is established.\n";
    EXPECT_EQ(out.Take(), "Error ! VSubject" + SubjectName() + "::SetBufferSize()\n" + line2 +
                              "Error ! VSubject" + SubjectName() + "::SetNotifyUnitSize()\n" +
                              line2 + "Error ! VSubject" + SubjectName() + "::SetReadyEntry()\n" +
                              line2);
    // A second observer shows that the refused call stored nothing: had 30 been kept, its capacity
    // would be 30.
    ASSERT_EQ(Add(observer1, wire::kAddObserver, {0, 1, 1}), 0);
    EXPECT_EQ(Capacity(observer1), 14);  // the old buffer size, 0, still decides
}

// A message of the wrong type is answered with text on the subject's side only. The sender's wait
// ends with an error, even though the command inside is a valid add.
TEST_F(SubjectTest, ControlMessagesOfOtherTypesGetNoReply) {
    const struct {
        int32_t type;
        std::string text;
    } cases[] = {
        {wire::kTypeOldControlMessage,
         "VSubject" + SubjectName() +
             "::ControlHandler()\n\tVersion mismatch : libChatterbus 2.1 is obsolete.\n"
             "\tPlease use version 2.2 or lator.\n"},
        {-1, "Fatal Error ! VSubject" + SubjectName() +
                 "::ControlHandler()\n\tWrong Message Type [4294967295]\n"},
    };
    for (const auto& c : cases) {
        wire::ControlMessage message{};
        message.type = c.type;
        message.command = wire::kAddObserver;
        message.observerNotify = observer4.NotifyEntry();
        const host::ObjectId peer = observer4.NotifyEntry().objectId;
        ReplyHandle handle{};
        ASSERT_EQ(kernel.SendForReply(peer, id, comm_test::kControlSelector, &message,
                                      sizeof message, &handle),
                  0);
        // The capture can start after the send because the handler runs while the peer waits for
        // its reply.
        StdoutCapture out;
        wire::ControlReply reply{};
        EXPECT_NE(kernel.WaitForReply(peer, handle, &reply, sizeof reply, nullptr), 0);
        EXPECT_EQ(out.Take(), c.text);
    }
    EXPECT_EQ(subject().ObserverCount(), 0);
}

// An unknown command is refused with 23, but removing an observer that is not registered still
// answers 0 and only prints the lookup's text. A caller cannot tell from the status that nothing
// was removed.
TEST_F(SubjectTest, UnknownCommandsAndUnknownObserversChangeNothing) {
    for (int32_t command : {3, 4, 0}) {
        ASSERT_EQ(Add(observer4, command), 0);
        EXPECT_EQ(observer4.LastReply().status, 23);
    }
    EXPECT_EQ(subject().ObserverCount(), 0);

    StdoutCapture out;
    ASSERT_EQ(Add(observer4, wire::kRemoveObserver), 0);
    EXPECT_EQ(observer4.LastReply().status, 0);
    EXPECT_EQ(out.Take(), "VSubject" + SubjectName() + "::findObserver()\n\tNo such observer " +
                              "registered: " + Printed(observer4.NotifyEntry().objectId, 21) +
                              "\n");
}

// The local commands get the same status as an unknown command when they arrive as messages.
TEST_F(SubjectTest, LocalCommandsFromAnotherObjectAreRefusedThroughTheKernel) {
    for (int32_t command : {wire::kAddObserverLocal, wire::kRemoveObserverLocal}) {
        ASSERT_EQ(Add(observer4, command), 0);
        EXPECT_EQ(observer4.LastReply().status, 23);
    }
    EXPECT_EQ(subject().ObserverCount(), 0);

    // Through the kernel, even a message that names this object's own observer is not local.
    wire::ControlMessage forged{};
    // Type, command and units are all valid for a local add, so the 23 below can only come from
    // the way the message arrived.
    forged.type = wire::kTypeControlMessage;
    forged.command = wire::kAddObserverLocal;
    forged.observerNotify = ObserverNotify();
    forged.maxUnits = 1;
    const host::ObjectId sender = observer4.NotifyEntry().objectId;
    ReplyHandle handle{};
    ASSERT_EQ(kernel.SendForReply(sender, id, comm_test::kControlSelector, &forged, sizeof forged,
                                  &handle),
              0);
    wire::ControlReply reply{};
    std::size_t received = 0;
    ASSERT_EQ(kernel.WaitForReply(sender, handle, &reply, sizeof reply, &received), 0);
    EXPECT_EQ(reply.status, 23);
    EXPECT_EQ(subject().ObserverCount(), 0);
}

// Records are not merged by notify entry. Two adds make two records, and lookup and removal both
// take the one added last.
TEST_F(SubjectTest, TheSameObserverAddedTwiceIsRemovedNewestFirst) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 1}), 0);
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 10}), 0);
    EXPECT_EQ(subject().ObserverCount(), 2);
    EXPECT_EQ(Capacity(observer4), 20);  // lookups find the newer record
    // The newer record had 10 units and 20 slots. With it gone the lookup reaches the first one,
    // whose single unit gives 14.
    ASSERT_EQ(Add(observer4, wire::kRemoveObserver), 0);
    EXPECT_EQ(Capacity(observer4), 14);
    // The remaining record was added at the current level, yet the V10 remove takes it too.
    ASSERT_EQ(Add(observer4, wire::kRemoveObserverV10), 0);
    EXPECT_EQ(subject().ObserverCount(), 0);
}

// A nonzero result from the owner's control method becomes the status in the reply and stops the
// command, for adds and removes alike.
TEST_F(SubjectTest, TheOwnersRefusalIsTheReplyStatus) {
    comm_test::ControlUserResult() = 9;
    StdoutCapture out;
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    EXPECT_EQ(observer4.LastReply().status, 9);
    // Nobody is connected, as the add was refused, but the text below has no "No such observer"
    // line: the owner is asked before the observer is looked up.
    ASSERT_EQ(Add(observer4, wire::kRemoveObserver), 0);
    EXPECT_EQ(observer4.LastReply().status, 9);
    EXPECT_EQ(out.Take(), "Warning ! VSubject" + SubjectName() +
                              "ControlHandler()\n\tUser Method failed. Refusing connection\n" +
                              "Warning ! VSubject" + SubjectName() +
                              "ControlHandler()\n\tUser Method failed. Refusing disconnection\n");
    EXPECT_EQ(subject().ObserverCount(), 0);
}

TEST_F(SubjectTest, AFailedReplyIsReported) {
    // Makes the first Reply made by the subject's object return -77. The handler prints that code,
    // and the peer's own call fails because no answer reaches it.
    kernel.Faults().FailGate(id, Gate::Reply, 1, -77);
    StdoutCapture out;
    EXPECT_NE(Add(observer4, wire::kAddObserver), 0);
    EXPECT_EQ(out.Take(), "Error ! VSubject" + SubjectName() +
                              "::ControlHandler()\n\tReply() failed. sError = -77\n");
}

// One ready permits one notify. The send uses it up, and units committed after that wait in the
// queue until the observer reports again.
TEST_F(SubjectTest, OneNotifyPerReadyAndTheOldestUnitGoesWhenMaxUnitsAreQueued) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    RCRegion* regions[3] = {NewRegion(100), NewRegion(100), NewRegion(100)};
    // The queue is still empty, so the ready is kept as a flag and the notify leaves when the
    // first unit is committed.
    Ready(observer4);
    EXPECT_EQ(subject().ReadyFlagOf(Entry(observer4.NotifyEntry())), 1);

    EXPECT_EQ(Unit({regions[0]}), 0);
    kernel.Run();
    ASSERT_EQ(observer4.Notifies().size(), 1u);
    const wire::NotifyBatch batch = observer4.Notifies()[0].Batch();
    // A header of 16 bytes plus 16 for the one entry. The same sum gives 224 for thirteen entries
    // in a later test.
    EXPECT_EQ(observer4.Notifies()[0].bytes.size(), 32u);
    EXPECT_EQ(batch.subjectReady, (wire::Entry{id, comm_test::kReadySelector}));
    EXPECT_EQ(batch.count, 1);
    EXPECT_EQ(batch.units, 1);
    EXPECT_EQ(batch.entries[0].regionId, regions[0]->RegionID());
    EXPECT_EQ(batch.entries[0].offset, regions[0]->DataOffset());
    EXPECT_EQ(batch.entries[0].size, 100u);
    // The nonzero token is what the observer must send back to release the region. 0 is reported
    // as invalid when it is returned.
    EXPECT_NE(batch.entries[0].token, 0);
    EXPECT_EQ(subject().ReadyStateOf(Entry(observer4.NotifyEntry())), 0);

    EXPECT_EQ(Unit({regions[1]}), 0);  // queued: no permission to send
    StdoutCapture out;
    EXPECT_EQ(subject().SetData(regions[2]), 0);  // maxUnits queued: the oldest goes silently
    EXPECT_EQ(out.Take(), "");
    // Only the test's own reference is left on the dropped region, while the new one has the
    // test's and the queue's.
    EXPECT_EQ(regions[1]->RefCount(), 1);
    EXPECT_EQ(regions[2]->RefCount(), 2);
    EXPECT_EQ(observer4.Notifies().size(), 1u);
    for (RCRegion* region : regions) {
        region->Release();
    }
}

// The observer is ready from the start, so it is the minimum of 2 that holds back the first unit.
// The commit of the second then sends both in one message.
TEST_F(SubjectTest, NothingGoesUntilMinUnitsAreQueued) {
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

// The return code and the text tell which limit was missed. 28 means data was lost before minUnits
// complete units were queued, 25 that the minimum was met but maxUnits was not.
TEST_F(SubjectTest, AFullQueueDropsTheOldestDataWithTheTextOfItsLimit) {
    // Four slots are fewer than the three units allowed would need, as three units of one region
    // take six with their terminators. The array therefore fills before the unit limit is reached.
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
        EXPECT_EQ(subject().SetData(r[3]), 28);
        EXPECT_EQ(out.Take(),
                  "Fatal Error: Data thrown away before reaching minimum size.\n" + setData);
        // The count is back to the test's own reference, so the subject released the region as it
        // dropped it.
        EXPECT_EQ(r[0]->RefCount(), 1);
    }
    subject().DiscardQueue();
    {
        // One unit queued of three allowed, and the array is full: that unit goes.
        Unit({r[0]});
        // The queued unit takes two slots with its terminator and this region a third. The fourth
        // is kept for the terminator of the open unit, so the next region has no room.
        subject().SetData(r[1]);
        StdoutCapture out;
        EXPECT_EQ(subject().SetData(r[2]), 25);
        EXPECT_EQ(out.Take(),
                  "Error: Data is thrown away before reaching maximum size.\n" + setData);
        EXPECT_EQ(r[0]->RefCount(), 1);
        // The open unit survives: only the complete unit in front of it was dropped.
        EXPECT_EQ(r[1]->RefCount(), 2);
    }
    subject().DiscardQueue();
    for (RCRegion* region : r) {
        EXPECT_EQ(region->RefCount(), 1);
        region->Release();
    }
}

// With a skip of 1 the first unit is passed over and the second is sent, and so on. Of units 0 to
// 5 the observer gets 1, 3 and 5, which is index 2 * k + 1 below.
TEST_F(SubjectTest, SkipTakesOneUnitInEverySkipPlusOne) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {1, 1, 1}), 0);
    RCRegion* regions[6];
    for (int i = 0; i < 6; ++i) {
        regions[i] = NewRegion();
        Ready(observer4);
        Unit({regions[i]});
        kernel.Run();
    }
    ASSERT_EQ(observer4.Notifies().size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(observer4.Notifies()[k].Batch().entries[0].regionId,
                  regions[2 * k + 1]->RegionID());
        EXPECT_EQ(observer4.Notifies()[k].Batch().entries[0].offset,
                  regions[2 * k + 1]->DataOffset());
    }
    EXPECT_EQ(regions[0]->RefCount(), 1);  // never queued
    for (RCRegion* region : regions) {
        region->Release();
    }
}

// Units are never split between messages. Seven units of two regions go as six units with 12
// regions and then one with 2, because a seventh in the first message would make 14, one more than
// a message holds.
TEST_F(SubjectTest, NotifyMessagesCarryWholeUnitsOfAtMostThirteenRegions) {
    // The seven units need 7 x 3 = 21 slots. The default capacity for ten units would be 20, so
    // the size is set by hand to keep the queue from dropping data.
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
    // All units were committed before this ready, so the notify is sent in answer to the ready and
    // not to a commit.
    Ready(observer4);
    ASSERT_EQ(observer4.Notifies().size(), 1u);
    EXPECT_EQ(observer4.Notifies()[0].Batch().count, 12);
    EXPECT_EQ(observer4.Notifies()[0].Batch().units, 6);
    Ready(observer4);
    ASSERT_EQ(observer4.Notifies().size(), 2u);
    EXPECT_EQ(observer4.Notifies()[1].Batch().count, 2);
    EXPECT_EQ(observer4.Notifies()[1].Batch().units, 1);
    EXPECT_EQ(observer4.Notifies()[1].Batch().entries[1].offset, regions[13]->DataOffset());

    // A unit of fourteen regions never fits a message; the observer stays ready.
    for (RCRegion* region : regions) {
        subject().SetData(region);
    }
    subject().CommitUnit();
    Ready(observer4);
    EXPECT_EQ(observer4.Notifies().size(), 2u);
    // No message was sent, so the permission was not used up and the flag stays 1.
    EXPECT_EQ(subject().ReadyFlagOf(Entry(observer4.NotifyEntry())), 1);
    // The open hand-outs and the queued unit each hold every region. The discard gives up the
    // queue's references and the tokens below the others, and only both together bring the counts
    // to 1.
    subject().DiscardQueue();
    const std::vector<int32_t> tokens = observer4.TakeTokens();
    ASSERT_EQ(tokens.size(), 14u);
    // A report carries at most 13 tokens, so the 14 tokens of the two notifies, 12 and 2, need two
    // reports.
    observer4.SendReady(wire::kKindReady, std::span(tokens).first(13));
    observer4.SendReady(wire::kKindReady, std::span(tokens).subspan(13));
    kernel.Run();
    for (RCRegion* region : regions) {
        EXPECT_EQ(region->RefCount(), 1);
        region->Release();
    }
}

// The limit of thirteen is itself allowed: a unit of thirteen regions goes alone in a full
// message, and the unit of one needs a second ready.
TEST_F(SubjectTest, ThirteenAndOneGoInTwoMessages) {
    // The two units take 14 + 2 = 16 slots with their terminators, more than the default of 14 for
    // two units.
    subject().SetBufferSize(20);
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 2}), 0);
    std::vector<RCRegion*> regions;
    for (int i = 0; i < 14; ++i) {
        regions.push_back(NewRegion());
        subject().SetData(regions.back());
        // Commits after the thirteenth region and again after the fourteenth, which gives units of
        // 13 and 1.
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

// Adds a built-in observer to a subject of the test's own, outside any entry: the reply has
// nobody to go to, but the record is made.
ControlMessage AddDirectly(VSubject& subject, const ServiceEntry& notify, int32_t command,
                           uint32_t maxUnits = 1) {
    ControlMessage add{};
    add.type = TypeControlMessage;
    add.command = command;
    add.observerNotify = notify;
    add.minUnits = 1;
    add.maxUnits = maxUnits;
    // Keeps what the handler prints out of the test's output, since its reply cannot be delivered
    // here.
    StdoutCapture out;
    subject.ControlHandler(&add, 0);
    return add;
}

// The report carries no tokens: it gives permission for a notify and returns nothing. Callers fill
// in kind, count and tokens when they need more.
ReadyReport ReadyFrom(const ServiceEntry& notify) {
    return ReadyReport{TypeReadyReport, KindReady, notify, 0, {}};
}

// A unit is sent only if every region in it can get a token. The first unit uses two of the three
// places, and the one left is too few for the second unit, which stays queued.
TEST_F(SubjectTest, ANotifyTakesOnlyTheUnitsThatTheTokenTableHasRoomFor) {
    // A subject whose table holds three references at once; two units of two regions need four.
    VSubject small(3);
    // The entry has to be set before the add, as it is refused once an observer is connected.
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
    EXPECT_EQ(observer4.Notifies()[0].Batch().count, 2);
    EXPECT_EQ(small.OutstandingTokens(), 2u);

    // Once the tokens are back the second unit fits.
    const std::vector<int32_t> first = observer4.TakeTokens();
    // Kind 0 returns tokens without asking for a notify. Sending the tokens and the ready
    // separately shows that the free table places alone do not send the second unit.
    ready.kind = 0;
    ready.count = 2;
    std::copy(first.begin(), first.end(), ready.tokens);
    small.ReadyHandler(&ready);
    ready.kind = KindReady;
    ready.count = 0;
    small.ReadyHandler(&ready);
    kernel.Run();
    ASSERT_EQ(observer4.Notifies().size(), 2u);
    EXPECT_EQ(observer4.Notifies()[1].Batch().count, 2);
    const std::vector<int32_t> second = observer4.TakeTokens();
    ready.kind = 0;
    ready.count = 2;
    std::copy(second.begin(), second.end(), ready.tokens);
    small.ReadyHandler(&ready);
    for (RCRegion* region : r) {
        EXPECT_EQ(region->RefCount(), 1);
        region->Release();
    }
}

// The destructor has to release both what was handed out and what is still queued, for observers
// of both levels. The counts go from 3 to 1 for each of the two regions.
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
        // One ready for each observer lets the first unit go out to both. The permissions are then
        // used up, so the second unit stays in both queues.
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
        // The test's own reference and one for each observer: by hand-out for the first region, by
        // queue for the second.
        ASSERT_EQ(sent->RefCount(), 3);
        ASSERT_EQ(queued->RefCount(), 3);
    }
    EXPECT_EQ(sent->RefCount(), 1);
    EXPECT_EQ(queued->RefCount(), 1);
    sent->Release();
    queued->Release();
}

// Each observer's hand-out has its own token and its own reference, and a token is void once it
// has been returned.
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
    // Only the first element is accepted. The 0, the repeated token and the number that was not
    // handed out each print one line, so the count falls by one, from 3 to 2.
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

// A hand-out is matched by what is returned and by who returns it. At the current level another
// observer's token is refused, and at the old level another observer's lock on the same region is
// left alone.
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
            observer1.SendReady(0, mine);
            kernel.Run();
            EXPECT_EQ(out.Take(), invalid);
        }
        // The refused token is still valid afterwards: its rightful owner returns it below and the
        // count reaches 1.
        EXPECT_EQ(region->RefCount(), 3);
        observer1.SendReady(0, theirs);
        observer4.SendReady(0, mine);
        kernel.Run();
        EXPECT_EQ(region->RefCount(), 1);
        // Both observers must go before they are added at the old level, since a second add for
        // the same entry makes a second record instead of changing the first.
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
        // A pair holds no token, so both observers name this region with identical values and only
        // the sender tells the two locks apart.
        const wire::RegionPair pair{region->RegionID(), region->DataOffset()};
        const wire::RegionPair twice[] = {pair, pair};
        {
            StdoutCapture out;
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

// A not-ready report does more than withdraw permission: it empties the queue, and later data is
// accepted with status 0 but not kept.
TEST_F(SubjectTest, NotReadyDropsTheQueueAndStopsQueuingUntilTheNextReady) {
    // Ten slots and a limit of three units leave room for both units, so the counts that fall
    // below do so because of the report and not because the queue was full.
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
    EXPECT_EQ(subject().SetData(a), 0);
    EXPECT_EQ(a->RefCount(), 1);  // not queued
    Ready(observer4);
    // The refused SetData above left nothing behind, so this unit holds one region and goes out at
    // once on the new ready.
    Unit({a});
    kernel.Run();
    EXPECT_EQ(observer4.Notifies().size(), 1u);
    a->Release();
    b->Release();
}

// The old level differs in message layout, in its fixed limit of one unit, and in unlocking by
// region and offset where the current level uses tokens.
TEST_F(SubjectTest, OldLevelObserversGetVNotifyMessagesAndUnlockByPairs) {
    ASSERT_EQ(Add(observer1, wire::kAddObserverV10, {0, 5, 9}), 0);
    RCRegion* a = NewRegion();
    RCRegion* b = NewRegion();
    Ready(observer1);
    // This one unit goes out although the add asked for a minimum of 5.
    Unit({a, b});
    kernel.Run();
    ASSERT_EQ(observer1.Notifies().size(), 1u);
    const wire::NotifyMessageV10 message = observer1.Notifies()[0].Message();
    // Twenty bytes of header and 24 of items: each region takes three 32-bit values, namely the
    // item kind, the region id and the offset.
    EXPECT_EQ(observer1.Notifies()[0].bytes.size(), 44u);
    EXPECT_EQ(message.type, wire::kTypeNotifyMessageV10);
    EXPECT_EQ(message.subjectReady, (wire::Entry{id, comm_test::kReadySelector}));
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
    // The ready was used by the first notify, so these units only queue. The unit of c is dropped
    // when a arrives, leaving c with the test's reference alone.
    Unit({c});
    Unit({a});
    EXPECT_EQ(c->RefCount(), 1);

    // A kind that asks for nothing: only the pairs are taken.
    StdoutCapture out;
    // At this point a has three references: the test's, the sent one and the queued one. The first
    // pair ends the sent one, the second is reported as invalid, and the third finds no lock left,
    // because a queued region does not count as locked.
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
    EXPECT_EQ(observer1.Notifies().size(), 1u);
    EXPECT_EQ(a->RefCount(), 2);  // the test's own and the queue's
    // The lock on b remains, as no pair named it.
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

// A failed send is not retried. The ready is used up and the unit leaves the queue, but each token
// or lock made for the message is undone, so no region stays held.
TEST_F(SubjectTest, AFailedNotifySendLosesTheUnitsButNoReference) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    ASSERT_EQ(Add(observer1, wire::kAddObserverV10), 0);
    Ready(observer4);
    Ready(observer1);
    RCRegion* region = NewRegion();
    // The faults are set for the first and second send of the subject's object, one for each
    // observer, and different codes show which send each printed line belongs to.
    kernel.Faults().FailGate(id, Gate::Send, 1, -42);
    kernel.Faults().FailGate(id, Gate::Send, 2, -43);
    StdoutCapture out;
    // The commit returns 2 here, with both sends failed.
    EXPECT_EQ(Unit({region}), 2);
    EXPECT_EQ(out.Take(), "Error ! VSubject" + SubjectName() +
                              "::SendNotify()\n\tSend() failed.[-42]\n" + "Error ! VSubject" +
                              SubjectName() + "::SendNotify()\n\tSend() failed.[-43]\n");
    EXPECT_EQ(region->RefCount(), 1);
    EXPECT_EQ(subject().OutstandingTokens(), 0u);
    EXPECT_EQ(subject().LockedRegionCount(), 0u);
    EXPECT_EQ(subject().ReadyObserverCount(), 0);
    EXPECT_EQ(subject().FreeQueueSlots(), 13);  // the units are gone from the queues
    region->Release();
}

// Refused reports must leave the hand-out as it was. The same token stays open through every case
// and is returned at the end, where it still works.
TEST_F(SubjectTest, ReadyMessagesThatCannotBeTakenAreRefused) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    RCRegion* region = NewRegion();
    Ready(observer4);
    Unit({region});
    kernel.Run();
    const std::vector<int32_t> tokens = observer4.TakeTokens();
    const wire::Entry ready{id, comm_test::kReadySelector};

    wire::ReadyReport report{};
    report.type = wire::kTypeOldReadyMessage;
    report.observerNotify = observer4.NotifyEntry();
    const std::string observerName = Printed(observer4.NotifyEntry().objectId, 21);
    {
        StdoutCapture out;
        // Twenty bytes cover the fields in front of the tokens, which is enough for a report with
        // a count of 0.
        observer4.SendRaw(ready, &report, 20);
        // The structure can be changed before the kernel runs because the first message keeps the
        // bytes it was sent with: the text below shows both types.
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
        report.count = 14;
        report.tokens[0] = tokens[0];
        StdoutCapture out;
        observer4.SendRaw(ready, &report, sizeof report);
        kernel.Run();
        EXPECT_EQ(out.Take(), "Error ! VSubject" + SubjectName() +
                                  "::ReadyHandler()\n\tReturned data count out of range [14]\n");
        EXPECT_EQ(region->RefCount(), 2);
        // The report also asked for a notify, and that part is refused with the rest: the state
        // stays 0.
        EXPECT_EQ(subject().ReadyStateOf(Entry(observer4.NotifyEntry())), 0);
    }
    {
        // The old level's report holds 29 pairs: 29 are taken (none names a sent region), 30 not.
        wire::ReadyReportV10 old{};
        old.type = wire::kTypeReadyReportV10;
        old.observerNotify = observer4.NotifyEntry();
        // The pairs are all zero, so each of the 29 prints one unknown region. With 30 the count
        // is refused before any pair is looked at, which leaves a single line.
        old.count = 29;
        StdoutCapture out;
        observer4.SendRaw(ready, &old, sizeof old);
        old.count = 30;
        observer4.SendRaw(ready, &old, sizeof old);
        kernel.Run();
        const std::string text = out.Take();
        std::string unknown;
        for (int i = 0; i < 29; ++i) {
            unknown +=
                "Error ! VSubject" + SubjectName() + "::ReadyHandlerV10()\n\tUnknow region(0, 0)\n";
        }
        EXPECT_EQ(text, unknown + "Error ! VSubject" + SubjectName() +
                            "::ReadyHandler()\n\tReturned data count out of range [30]\n");
    }
    {
        // The report still holds the valid token in its first place, but its sender is not
        // registered, so the token is not taken and the region keeps both references.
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
    observer4.SendReady(wire::kKindReady, tokens);
    kernel.Run();
    EXPECT_EQ(region->RefCount(), 1);
    region->Release();
}

// The totals cover all connected observers. Free slots are those of the fullest queue, so a caller
// can tell what every queue still has room for; with no observer the answer is 0.
TEST_F(SubjectTest, ReadyCountersAndFreeSlotsOverAllObservers) {
    EXPECT_EQ(subject().FreeQueueSlots(), 0);
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 1}), 0);
    ASSERT_EQ(Add(observer1, wire::kAddObserver, {0, 1, 10}), 0);
    RCRegion* a = NewRegion();
    RCRegion* b = NewRegion();
    // Data and commit are addressed to one observer here, so the queue of the other stays empty.
    subject().SetData(Entry(observer4.NotifyEntry()), a);
    subject().SetData(Entry(observer4.NotifyEntry()), b);
    subject().CommitUnit(Entry(observer4.NotifyEntry()));
    EXPECT_EQ(subject().FreeQueueSlots(), 10);  // 14 - 3 - 1, below 20 - 0 - 1
    EXPECT_EQ(subject().SettledReadyCount(), 0);
    Ready(observer4);
    // Enough was queued, so the ready was used as soon as it arrived. The other observer has
    // nothing queued and keeps its flag.
    EXPECT_EQ(subject().ReadyObserverCount(), 0);  // the notify went at once
    Ready(observer1);
    EXPECT_EQ(subject().ReadyObserverCount(), 1);
    // The tokens come back with a not-ready report and are still taken: the region's count is 1 at
    // the end of the test.
    observer4.SendReady(wire::kKindNotReady, observer4.TakeTokens());
    kernel.Run();
    EXPECT_EQ(subject().SettledReadyCount(), 1);

    const ServiceEntry stranger{99, 99};
    StdoutCapture out;
    // Calls that return a status answer 4 for an unknown observer, while the two queries answer 0.
    // That 0 is also a normal value, so only the printed text tells the cases apart.
    EXPECT_EQ(subject().SetData(stranger, a), 4);
    EXPECT_EQ(subject().CommitUnit(stranger), 4);
    EXPECT_EQ(subject().DiscardQueue(stranger), 4);
    EXPECT_EQ(subject().FreeQueueSlots(stranger), 0);
    EXPECT_EQ(subject().ReadyStateOf(stranger), 0);
    // Compares lengths only: five lookups must each print one line of this form. 0x63 is 99 in
    // hexadecimal.
    EXPECT_EQ(out.Take().size(), 5 * ("VSubject" + SubjectName() +
                                      "::findObserver()\n\tNo such observer registered: (OID:0x63 "
                                      ",Sel:99)\n")
                                         .size());
    EXPECT_EQ(a->RefCount(), 1);
    a->Release();
    b->Release();
}

// Plain bytes are copied into a region that the caller holds no pointer to. The queue and then the
// token keep it alive, and returning the token ends the hand-out.
TEST_F(SubjectTest, CopiedDataLivesAsLongAsAQueueOrMessageHoldsIt) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    Ready(observer4);
    const char text[] = "hello, observer";
    // The size includes the final zero, 16 bytes in all, which lets the peer's copy be compared as
    // a string.
    EXPECT_EQ(subject().SetData(text, sizeof text), 0);
    EXPECT_EQ(subject().CommitUnit(), 0);
    kernel.Run();
    ASSERT_EQ(observer4.Notifies().size(), 1u);
    const wire::NotifyEntry entry = observer4.Notifies()[0].Batch().entries[0];
    EXPECT_EQ(entry.size, sizeof text);
    // The peer reads the bytes from the region, mapped in its own view.
    void* base = nullptr;
    // The peer attaches the region under its own object id and adds the offset to its own base, so
    // the notify has to carry an offset and not an address.
    ASSERT_EQ(kernel.AttachMemoryRegion(observer4.NotifyEntry().objectId, entry.regionId, &base),
              0);
    EXPECT_STREQ(static_cast<const char*>(base) + entry.offset, text);
    EXPECT_EQ(subject().OutstandingTokens(), 1u);
    observer4.SendReady(wire::kKindReady, observer4.TakeTokens());
    kernel.Run();
    EXPECT_EQ(subject().OutstandingTokens(), 0u);
    // A counted pointer queues the region it holds, for all observers or for one.
    VShmPtr<char> pointer;
    pointer.Allocate(8);
    EXPECT_EQ(subject().SetData(pointer), 0);
    EXPECT_EQ(subject().SetData(Entry(observer4.NotifyEntry()), pointer), 0);
    // The pointer's own reference and two queue entries. The observer is ready, but nothing is
    // sent because the unit has not been committed.
    EXPECT_EQ(pointer.Region()->RefCount(), 3);
    subject().DiscardQueue(Entry(observer4.NotifyEntry()));
    EXPECT_EQ(pointer.Region()->RefCount(), 1);
    EXPECT_EQ(subject().SetData(VShmPtr<char>()), VSubject::kNoRegion);
    EXPECT_EQ(subject().SetData(nullptr, 4), VSubject::kNoRegion);
    // The cast selects the overload that takes a region. An empty counted pointer, a null buffer
    // with a length and a null region all give the same status.
    EXPECT_EQ(subject().SetData(static_cast<RCRegion*>(nullptr)), VSubject::kNoRegion);
}

}  // namespace
