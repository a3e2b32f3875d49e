/*
 * Hands incoming messages to the program's one StanceDrill: each entry looks up the subject or
 * observer, passes the message to its handler and ends through kernel::ExitFromEntry. When the
 * drill, its connection end or the message is null, the handler is skipped but the entry still
 * ends that way. Only a control message from an observer in the same object returns normally.
 */
#include "connection_entries.h"

#include <cstdint>
#include <cstring>

#include "comm/vobserver.h"
#include "comm/vsubject.h"
#include "ready_event.h"
#include "runtime/kernel_services.h"
#include "stance_drill.h"
#include "stance_drill_program.h"

namespace {

VSubject* ProgramSubject() {
    StanceDrill* drill = ProgramStanceDrill();
    return drill == nullptr ? nullptr : drill->Subject();
}

VObserver* ProgramObserver() {
    StanceDrill* drill = ProgramStanceDrill();
    return drill == nullptr ? nullptr : drill->Observer();
}

}  // namespace

void SubjectControlEntry(const void* message) {
    VSubject* subject = ProgramSubject();
    if (subject == nullptr || message == nullptr) {
        kernel::ExitFromEntry();
        return;
    }
    subject->ControlHandler(static_cast<const ControlMessage*>(message), kVStatusOK);
    int32_t observerObject = -1;
    // Offset 8 skips the type and command words and lands on the object id of the observer's
    // notify entry.
    std::memcpy(&observerObject, static_cast<const unsigned char*>(message) + 8,
                sizeof observerObject);
    // An observer of this object reached us through the in-object delivery, which expects the
    // entry to return to it.
    if (observerObject == subject->ReadyEntry().objectId) {
        return;
    }
    kernel::ExitFromEntry();
}

void SubjectReadyEntry(const void* message) {
    StanceDrill* drill = ProgramStanceDrill();
    if (drill != nullptr && drill->Subject() != nullptr && message != nullptr) {
        // The subject takes in the report first, because Ready may at once look for a free buffer
        // and send the next step through it.
        drill->Subject()->ReadyHandler(message);
        const ReadyEvent event(message);
        drill->Ready(event);
    }
    kernel::ExitFromEntry();
}

void ObserverConnectEntry(const void* message) {
    if (VObserver* observer = ProgramObserver(); observer != nullptr && message != nullptr) {
        observer->ConnectHandler(static_cast<const ConnectRequest*>(message), kVStatusOK);
    }
    kernel::ExitFromEntry();
}

void ObserverNotifyEntry(const void* message) {
    if (VObserver* observer = ProgramObserver(); observer != nullptr && message != nullptr) {
        // Scoped to this block, so the record is gone before ExitFromEntry is called; nothing here
        // uses its contents.
        ReceivedNotification record;
        observer->NotifyHandler(message, &record);
    }
    kernel::ExitFromEntry();
}
