/*
 * Builds a loadable module around one static subject and one static observer, and routes selectors
 * to their handlers through an entry table. The subject and observer entries pass the message on
 * and normally leave through the kernel, while the loopback entries return to their caller. Tests
 * steer and watch this through shared statics: two results read at delivery, a hook given the
 * notification record, and a list of statuses from the answering entries.
 */
#include "comm_test_program.h"

#include <cstring>

#include "comm/loopback.h"
#include "runtime/kernel_services.h"
#include "runtime/program.h"
#include "runtime/static_instance.h"
#include "shm/shm_stages.h"

namespace comm_test {
namespace {

class TestObject : public VObject {};

StaticInstance<TestObject> object;
StaticInstance<VSubject> subject;
StaticInstance<VObserver> observer;
EntryPair entryTable[15];

void SubjectControlEntry(const void* message) {
    // The handler runs first for a null message too; only the sender check below needs a record to
    // read.
    subject->ControlHandler(static_cast<const ControlMessage*>(message), ControlUserResult());
    // A delivery from this object's own observer came through the loopback: back to the caller.
    if (message != nullptr && ReadRecord<ControlMessage>(message).observerNotify.objectId ==
                                  subject->ReadyEntry().objectId) {
        // The loopback calls this entry from the sender's own run, so exiting here would end the
        // sender as well.
        return;
    }
    kernel::ExitFromEntry();
}

void SubjectReadyEntry(const void* message) {
    subject->ReadyHandler(message);
    kernel::ExitFromEntry();
}

void ObserverConnectEntry(const void* message) {
    observer->ConnectHandler(static_cast<const ConnectRequest*>(message), ConnectReplyStatus());
    kernel::ExitFromEntry();
}

void ObserverNotifyEntry(const void* message) {
    ReceivedNotification record;
    const VStatus status = observer->NotifyHandler(message, &record);
    // The hook runs for failed statuses too, and the record is a local, so a hook must copy what
    // it keeps. Calling an empty std::function would throw, hence the test.
    if (OnNotify()) {
        OnNotify()(record, status);
    }
    kernel::ExitFromEntry();
}

const uint8_t kCounting[20] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                               10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

void AnswerOnce(const void*) {
    EntryStatuses().push_back(LocalReply(kCounting, sizeof kCounting));
}

void AnswerTwice(const void*) {
    EntryStatuses().push_back(LocalReply(kCounting, sizeof kCounting));
    EntryStatuses().push_back(LocalReply(kCounting, sizeof kCounting));
}

void NoAnswer(const void*) {}

void Nested(const void*) {
    ReplySlot* inner = nullptr;
    // An AnswerOnce run inside this call appends its own status before LocalSend's is appended.
    EntryStatuses().push_back(LocalSend(kAnswerOnce, nullptr, 0, &inner));
    uint8_t answer[20] = {};
    EntryStatuses().push_back(LocalReceiveReply(inner, answer, sizeof answer, nullptr));
    uint8_t own[20];
    // Bytes of 0xee differ from the inner 0 to 19, so a mix-up of the two answers shows.
    std::memset(own, 0xee, sizeof own);
    EntryStatuses().push_back(LocalReply(own, sizeof own));
}

void CancelThenAnswer(const void*) {
    EntryStatuses().push_back(LocalCancel(pendingReplySlots->back()));
    EntryStatuses().push_back(LocalReply(kCounting, sizeof kCounting));
}

void AnswerLong(const void*) {
    const uint8_t answer[32] = {};
    EntryStatuses().push_back(LocalReply(answer, sizeof answer));
}

// Fourteen entries and the end marker fill the 15 places of entryTable; a new selector needs both
// to grow. Selectors 8 and 9 have no entry.
constexpr EntryPair pairs[] = {{0, InitEntry},
                               {1, StartEntry},
                               {2, StopEntry},
                               {3, DestroyEntry},
                               {kControlSelector, SubjectControlEntry},
                               {kReadySelector, SubjectReadyEntry},
                               {kConnectSelector, ObserverConnectEntry},
                               {kNotifySelector, ObserverNotifyEntry},
                               {kAnswerOnce, AnswerOnce},
                               {kAnswerTwice, AnswerTwice},
                               {kNoAnswer, NoAnswer},
                               {kNested, Nested},
                               {kCancelThenAnswer, CancelThenAnswer},
                               {kAnswerLong, AnswerLong},
                               {kEntryTableEnd, nullptr}};

void ConstructObjects() {
    object.Construct();
    subject.Construct();
    observer.Construct();
}

// Reverse order of construction.
void DestroyObjects() {
    observer.Destroy();
    subject.Destroy();
    object.Destroy();
}

// The entry table is listed after the objects because its entries use them.
constexpr auto stages = StageList(
    StaticStage{ConstructPendingReplySlots, DestroyPendingReplySlots}, kSharedMemoryStages,
    StaticStage{ConstructObjects, DestroyObjects}, kEntryTableStage<entryTable, pairs>);

const ProgramImage image{stages, entryTable, [] { return static_cast<VObject*>(object.Get()); }};

const ObjectModule module = ProgramModule<image>("CommTestObject");

}  // namespace

const ObjectModule& Module() {
    return module;
}
VSubject& Subject() {
    return *subject;
}
VObserver& Observer() {
    return *observer;
}

// The static lives outside the module's stages, so a value set by one test stays until it is set
// back.
VStatus& ControlUserResult() {
    static VStatus result = 0;
    return result;
}

VStatus& ConnectReplyStatus() {
    static VStatus status = 0;
    return status;
}

std::function<void(const ReceivedNotification&, VStatus)>& OnNotify() {
    static std::function<void(const ReceivedNotification&, VStatus)> hook;
    return hook;
}

std::vector<VStatus>& EntryStatuses() {
    static std::vector<VStatus> statuses;
    return statuses;
}

}  // namespace comm_test
