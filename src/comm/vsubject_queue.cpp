// The subject's queues: regions handed in by the owner, cut into units per observer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "entry_form.h"
#include "shm/rc_region.h"
#include "shm/vshm_ptr.h"
#include "vsubject.h"

// Runs `each` on the record registered under `entry` and returns its status. Without such a record
// it returns kNotRegistered and `each` is not called. The callback gets the record by reference,
// so the per-observer overloads below change the queue in place.
template <typename Each>
VStatus VSubject::ForObserver(const ServiceEntry& entry, Each each) {
    const auto record = findObserver(entry);
    return record == observers_.end() ? kNotRegistered : each(*record);
}

VStatus VSubject::SetData(RCRegion* region) {
    if (region == nullptr) {
        return kNoRegion;
    }
    // The last failure wins: one observer's error neither stops the loop nor is cleared by a later
    // success. With results OK, kDroppedBeforeMaximum, OK the caller gets kDroppedBeforeMaximum.
    VStatus last = kVStatusOK;
    for (ObserverRecord& record : observers_) {
        if (const VStatus status = QueueRegion(record, region)) {
            last = status;
        }
    }
    return last;
}

VStatus VSubject::SetData(const VShmPtrBase& pointer) {
    return SetData(pointer.Region());
}

VStatus VSubject::SetData(const void* data, std::size_t size) {
    return QueueCopy(data, size, nullptr);
}

VStatus VSubject::SetData(const ServiceEntry& entry, RCRegion* region) {
    if (region == nullptr) {
        return kNoRegion;
    }
    return ForObserver(entry, [&](ObserverRecord& record) { return QueueRegion(record, region); });
}

VStatus VSubject::SetData(const ServiceEntry& entry, const VShmPtrBase& pointer) {
    return SetData(entry, pointer.Region());
}

VStatus VSubject::SetData(const ServiceEntry& entry, const void* data, std::size_t size) {
    return QueueCopy(data, size, &entry);
}

// Copies the bytes into a fresh region that lives only as long as some queue or message holds it.
VStatus VSubject::QueueCopy(const void* data, std::size_t size, const ServiceEntry* entry) {
    // Null data is refused only together with a size above 0; null with size 0 goes on to the
    // allocation.
    if (data == nullptr && size > 0) {
        return kNoRegion;
    }
    // The observer is looked up before anything is allocated, so an unknown entry costs no shared
    // memory. When `entry` is null, end() only fills the variable and is not dereferenced.
    const auto record = entry == nullptr ? observers_.end() : findObserver(*entry);
    if (entry != nullptr && record == observers_.end()) {
        return kNotRegistered;
    }
    VShmPtr<char> copy;
    copy.Allocate(size);
    if (copy.Data() == nullptr) {
        return kNoQueue;
    }
    // memcpy must not be given a null pointer, even for zero bytes.
    if (size > 0) {
        std::memcpy(copy.Data(), data, size);
    }
    // All observers share the one copy; each queue that accepts it takes its own reference before
    // `copy` goes out of scope.
    return entry == nullptr ? SetData(copy.Region()) : QueueRegion(*record, copy.Region());
}

VStatus VSubject::CommitUnit() {
    VStatus last = kVStatusOK;
    for (ObserverRecord& record : observers_) {
        if (const VStatus status = EndUnit(record)) {
            last = status;
        }
    }
    return last;
}

VStatus VSubject::CommitUnit(const ServiceEntry& entry) {
    return ForObserver(entry, [&](ObserverRecord& record) { return EndUnit(record); });
}

VStatus VSubject::DiscardQueue() {
    for (ObserverRecord& record : observers_) {
        DropQueue(record);
    }
    return kVStatusOK;
}

VStatus VSubject::DiscardQueue(const ServiceEntry& entry) {
    return ForObserver(entry, [&](ObserverRecord& record) {
        DropQueue(record);
        return kVStatusOK;
    });
}

// One slot is held back for the unit terminator, so capacity 8 with 3 slots taken gives 4. An
// unregistered entry gives 0, the same answer as a queue with no slot to spare.
int VSubject::FreeQueueSlots(const ServiceEntry& entry) {
    const auto record = findObserver(entry);
    if (record == observers_.end()) {
        return 0;
    }
    return static_cast<int>(record->capacity) - static_cast<int>(record->count) - 1;
}

// The tightest queue decides: with 4 and 1 slots free the result is 1. The early return for no
// observers keeps the INT32_MAX starting value from reaching the caller.
int VSubject::FreeQueueSlots() const {
    if (observers_.empty()) {
        return 0;
    }
    int smallest = INT32_MAX;
    for (const ObserverRecord& record : observers_) {
        const int free = static_cast<int>(record.capacity) - static_cast<int>(record.count) - 1;
        smallest = std::min(smallest, free);
    }
    return smallest;
}

int VSubject::ReadyObserverCount() const {
    int ready = 0;
    for (const ObserverRecord& record : observers_) {
        ready += record.readyState == ReadyGranted ? 1 : 0;
    }
    return ready;
}

// Stays 0 while even one observer is pending. Granted, granted, refused gives 2; granted, granted,
// pending gives 0.
int VSubject::SettledReadyCount() const {
    for (const ObserverRecord& record : observers_) {
        if (record.readyState == ReadyPending) {
            return 0;
        }
    }
    return ReadyObserverCount();
}

int VSubject::ReadyFlagOf(const ServiceEntry& entry) {
    return ReadyStateOf(entry) == ReadyGranted ? 1 : 0;
}

// An unregistered entry reads as ReadyPending, so the result alone does not tell it from an
// observer that has yet to answer.
int VSubject::ReadyStateOf(const ServiceEntry& entry) {
    const auto record = findObserver(entry);
    return record == observers_.end() ? ReadyPending : record->readyState;
}

VStatus VSubject::QueueRegion(ObserverRecord& record, RCRegion* region) {
    // A refused or skipped observer counts as success, and no reference is taken. A pending
    // observer still has its data queued.
    if (record.readyState == ReadyRefused || record.skipCounter != record.skip) {
        return kVStatusOK;
    }
    // Full means the unit limit is reached or only the terminator's slot is left. With capacity 8
    // a region goes in without a drop up to count 6, making 7, and EndUnit() can still write slot
    // 8.
    const bool full = record.queuedUnits >= record.maxUnits || record.count >= record.capacity - 1;
    const VStatus status = full ? MakeRoom(record) : kVStatusOK;
    // The new region is queued even when MakeRoom() reports a loss: the status speaks of the older
    // data dropped, not of this region.
    record.queue[record.count++] = region;
    region->Retain();
    return status;
}

// The status depends on how many complete units were queued before the drop. With minUnits 1 and
// maxUnits 3, none gives kDroppedBeforeMinimum, 1 or 2 give kDroppedBeforeMaximum, and 3 is the
// normal turnover, which is silent and OK.
VStatus VSubject::MakeRoom(ObserverRecord& record) {
    VStatus status = kVStatusOK;
    if (record.queuedUnits < record.minUnits) {
        std::cout << "Fatal Error: Data thrown away before reaching minimum size." << std::endl
                  << "\tSetData(" << EntryForm{record.notifyEntry} << ")" << std::endl;
        status = kDroppedBeforeMinimum;
    } else if (record.queuedUnits < record.maxUnits) {
        std::cout << "Error: Data is thrown away before reaching maximum size." << std::endl
                  << "\tSetData(" << EntryForm{record.notifyEntry} << ")" << std::endl;
        status = kDroppedBeforeMaximum;
    }
    DropOldest(record);
    return status;
}

void VSubject::DropOldest(ObserverRecord& record) {
    if (record.count == 0) {
        return;
    }
    // With no complete unit queued, only the oldest region of the open unit goes; otherwise the
    // whole first unit goes, so that no observer gets part of one.
    const uint32_t length = record.queuedUnits == 0 ? 1 : record.UnitLength(0);
    for (uint32_t i = 0; i < length; ++i) {
        record.queue[i]->Release();
    }
    if (record.queuedUnits == 0) {
        record.RemoveFront(1);
    } else {
        // The terminator takes a slot but holds no reference: a unit of two regions means two
        // releases and three slots removed.
        record.RemoveFront(length + 1);
        --record.queuedUnits;
    }
}

VStatus VSubject::EndUnit(ObserverRecord& record) {
    // Advances before the early return, because a skipped unit leaves nothing queued and the
    // counter would otherwise stick. With skip 2 it runs 0, 1, 2, 0 and regions are accepted only
    // at 2, one unit in three; with skip 0 it stays 0 and each unit is accepted.
    record.skipCounter = record.skipCounter < record.skip ? record.skipCounter + 1 : 0;
    // An empty unit is not closed a second time and sends no notification.
    if (record.count == 0 || record.EndsWithTerminator()) {
        return kVStatusOK;
    }
    // QueueRegion() kept this slot free. The unit is closed and counted before SendNotify() sees
    // the record.
    record.queue[record.count++] = ObserverRecord::kUnitEnd;
    ++record.queuedUnits;
    return SendNotify(record);
}

void VSubject::DropQueue(ObserverRecord& record) {
    // The walk goes by count, not by units, so regions of a still open unit are released too. The
    // ready state and skip counter are left as they are.
    ForQueuedRegions(record, record.count, [](RCRegion* region) { region->Release(); });
    record.count = 0;
    record.queuedUnits = 0;
}
