// The subject's connection control: adding and removing observers, queue sizes, the commands and
// messages it refuses, and the owner's answer.
#include "subject_fixture.h"

namespace {

// Add() sends whichever command it is given, so it serves removal too. Its return value says
// whether the request and reply got through; the subject's verdict is in LastReply().status, and
// the two are checked separately throughout these tests.
TEST_F(SubjectTest, AddAndRemoveAnswerThroughTheKernel) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    EXPECT_EQ(observer4.LastReply().type, wire::kTypeControlReplyMessage);
    EXPECT_EQ(observer4.LastReply().status, 0);
    EXPECT_EQ(observer4.LastReply().subjectReady,
              (wire::ServiceEntry{id, comm_test::kReadySelector}));
    EXPECT_EQ(observer4.LastReply().level, wire::kLevelCurrent);
    EXPECT_EQ(subject().ObserverCount(), 1);

    ASSERT_EQ(Add(observer4, wire::kRemoveObserver), 0);
    EXPECT_EQ(observer4.LastReply().status, 0);
    EXPECT_EQ(subject().ObserverCount(), 0);
}

// A nonzero buffer size is the capacity as it stands, even when it is as small as 2. With buffer
// size 0, the current add command takes maxUnits x (unit size + 1), but at least 14: 10 x 2 = 20
// and 4 x 4 = 16, while 1 x 2 = 2 is raised to 14. The V10 command leaves maxUnits out: 9 units
// would come to 18, yet the queue holds 14.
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
        // Both sizes have to be set before the add, because the setters refuse to work while an
        // observer is connected. The removal at the end of each pass is what lets the next row set
        // its own.
        ASSERT_EQ(subject().SetBufferSize(c.bufferSize), 0);
        ASSERT_EQ(subject().SetNotifyUnitSize(c.notifyUnitSize), 0);
        ASSERT_EQ(Add(observer4, c.command, {0, 1, c.maxUnits}), 0);
        EXPECT_EQ(Capacity(observer4), c.capacity) << c.bufferSize << " " << c.maxUnits;
        ASSERT_EQ(Add(observer4, wire::kRemoveObserver), 0);
    }
}

// The smallest queue accepted holds two items, one for the region and one for its terminator. The
// first two rows break that limit through the buffer size, the others through the computed size,
// which is used when the buffer size is 0.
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
        subject().SetBufferSize(c.bufferSize);
        subject().SetNotifyUnitSize(c.notifyUnitSize);
        StdoutCapture out;
        // The exchange itself succeeds; the refusal travels in the reply as kNoQueue, and no
        // observer record is left behind.
        ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, c.maxUnits}), 0);
        EXPECT_EQ(observer4.LastReply().status, VSubject::kNoQueue);
        EXPECT_EQ(subject().ObserverCount(), 0);
        EXPECT_NE(out.Take().find("\tCannot make a queue for observer"), std::string::npos);
    }
}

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
    // One unit needs 1 x 2 = 2 items, which the minimum raises to 14. Had the refused
    // SetBufferSize(30) taken effect, the capacity would be 30.
    ASSERT_EQ(Add(observer1, wire::kAddObserver, {0, 1, 1}), 0);
    EXPECT_EQ(Capacity(observer1), 14);  // the old buffer size, 0, still decides
}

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
    // The messages are built by hand to carry a type other than the current one. Type -1 is
    // printed as unsigned, hence 4294967295 in the expected text.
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
        // Capturing can start after the send because the handler runs only once WaitForReply()
        // lets the kernel proceed. The wait then fails, since no reply comes for these types.
        StdoutCapture out;
        wire::ControlReplyMessage reply{};
        EXPECT_NE(kernel.WaitForReply(peer, handle, &reply, sizeof reply, nullptr), 0);
        EXPECT_EQ(out.Take(), c.text);
    }
    EXPECT_EQ(subject().ObserverCount(), 0);
}

// An unknown command is answered with status 23. Removing an observer that was never added is
// answered with 0, so the sender sees success and only the printed text tells of the missing
// record.
TEST_F(SubjectTest, UnknownCommandsAndUnknownObserversChangeNothing) {
    for (int32_t command : {3, 4, 0}) {
        ASSERT_EQ(Add(observer4, command), 0);
        EXPECT_EQ(observer4.LastReply().status, 23);
    }
    EXPECT_EQ(subject().ObserverCount(), 0);

    // Capture begins after the loop, so the exact comparison covers the removal alone.
    StdoutCapture out;
    ASSERT_EQ(Add(observer4, wire::kRemoveObserver), 0);
    EXPECT_EQ(observer4.LastReply().status, 0);
    EXPECT_EQ(out.Take(), "VSubject" + SubjectName() + "::findObserver()\n\tNo such observer " +
                              "registered: " + Printed(observer4.NotifyEntry().objectId, 21) +
                              "\n");
}

TEST_F(SubjectTest, LocalCommandsFromAnotherObjectAreRefusedThroughTheKernel) {
    for (int32_t command : {wire::kAddObserverLocal, wire::kRemoveObserverLocal}) {
        ASSERT_EQ(Add(observer4, command), 0);
        EXPECT_EQ(observer4.LastReply().status, 23);
    }
    EXPECT_EQ(subject().ObserverCount(), 0);

    // Through the kernel, even a message that names this object's own observer is not local.
    wire::ControlMessage forged{};
    // The message is otherwise a valid add, with a known type and one unit. The sender is the
    // object of observer4 while the observer named is this object's own, so the two differ.
    forged.type = wire::kTypeControlMessage;
    forged.command = wire::kAddObserverLocal;
    forged.observerNotify = ObserverNotify();
    forged.maxUnits = 1;
    const host::ObjectId sender = observer4.NotifyEntry().objectId;
    ReplyHandle handle{};
    ASSERT_EQ(kernel.SendForReply(sender, id, comm_test::kControlSelector, &forged, sizeof forged,
                                  &handle),
              0);
    wire::ControlReplyMessage reply{};
    std::size_t received = 0;
    // Unlike a message of a wrong type, a refused command does get its reply, so the wait succeeds
    // and the status carries the refusal.
    ASSERT_EQ(kernel.WaitForReply(sender, handle, &reply, sizeof reply, &received), 0);
    EXPECT_EQ(reply.status, 23);
    EXPECT_EQ(subject().ObserverCount(), 0);
}

// Adding does not look for duplicates: each add makes a record with its own queue, here 14 and
// then 20 items. A removal takes out one record, so the older one shows again after the first. The
// V10 removal also works on a record made by the current add command.
TEST_F(SubjectTest, TheSameObserverAddedTwiceIsRemovedNewestFirst) {
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 1}), 0);
    ASSERT_EQ(Add(observer4, wire::kAddObserver, {0, 1, 10}), 0);
    EXPECT_EQ(subject().ObserverCount(), 2);
    EXPECT_EQ(Capacity(observer4), 20);  // lookups find the newer record
    ASSERT_EQ(Add(observer4, wire::kRemoveObserver), 0);
    EXPECT_EQ(Capacity(observer4), 14);
    ASSERT_EQ(Add(observer4, wire::kRemoveObserverV10), 0);
    EXPECT_EQ(subject().ObserverCount(), 0);
}

// The owner's nonzero result is passed on unchanged as the status, for removals as well as adds.
// Add() still returns 0, as the reply itself arrives.
TEST_F(SubjectTest, TheOwnersRefusalIsTheReplyStatus) {
    comm_test::ControlUserResult() = 9;
    StdoutCapture out;
    ASSERT_EQ(Add(observer4, wire::kAddObserver), 0);
    EXPECT_EQ(observer4.LastReply().status, 9);
    ASSERT_EQ(Add(observer4, wire::kRemoveObserver), 0);
    EXPECT_EQ(observer4.LastReply().status, 9);
    EXPECT_EQ(out.Take(), "Warning ! VSubject" + SubjectName() +
                              "ControlHandler()\n\tUser Method failed. Refusing connection\n" +
                              "Warning ! VSubject" + SubjectName() +
                              "ControlHandler()\n\tUser Method failed. Refusing disconnection\n");
    EXPECT_EQ(subject().ObserverCount(), 0);
}

// The fault must be set before the request. With no reply delivered, Add() itself fails, unlike a
// refusal, and the injected code -77 appears in the subject's error text.
TEST_F(SubjectTest, AFailedReplyIsReported) {
    kernel.Faults().FailGate(id, Gate::Reply, 1, -77);
    StdoutCapture out;
    EXPECT_NE(Add(observer4, wire::kAddObserver), 0);
    EXPECT_EQ(out.Take(), "Error ! VSubject" + SubjectName() +
                              "::ControlHandler()\n\tReply() failed. sError = -77\n");
}

}  // namespace
