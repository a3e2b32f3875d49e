// The fixture of the subject tests: the subject of the loaded test object against built-in
// observers of both levels, with helpers to queue units and to reach a subject of a test's own.
#pragma once

#include <initializer_list>

#include "comm_fixture.h"
#include "stdout_capture.h"

class SubjectTest : public CommFixture {
  protected:
    // Queue capacity as the subject reports it: free slots of an empty queue plus the terminator.
    int Capacity(const host::peers::ObserverPeer& peer) {
        return subject().FreeQueueSlots(Entry(peer.NotifyEntry())) + 1;
    }
    // Queues `regions` as one unit for every observer.
    VStatus Unit(std::initializer_list<RCRegion*> regions) {
        for (RCRegion* region : regions) {
            subject().SetData(region);
        }
        return subject().CommitUnit();
    }
};

// Adds a built-in observer to a subject of the test's own, outside any entry: the reply has
// nobody to go to, but the record is made.
inline ControlMessage AddDirectly(VSubject& subject, const ServiceEntry& notify, int32_t command,
                                  uint32_t maxUnits = 1) {
    ControlMessage add{};
    add.type = TypeControlMessage;
    add.command = command;
    add.observerNotify = notify;
    add.minUnits = 1;
    add.maxUnits = maxUnits;
    StdoutCapture out;
    subject.ControlHandler(&add, 0);
    return add;
}

inline ReadyReport ReadyFrom(const ServiceEntry& notify) {
    return ReadyReport{TypeReadyReport, KindReady, notify, 0, {}};
}
