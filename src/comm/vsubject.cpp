// Construction, configuration, the observer registry and connection control of VSubject.
#include "vsubject.h"

#include <algorithm>
#include <iostream>
#include <new>

#include "entry_form.h"
#include "loopback.h"
#include "runtime/kernel_services.h"
#include "shm/rc_region.h"

// Members initialize in declaration order, so observers_ already exists when lastFound_ takes its
// end(). Both prebuilt messages start with the default entry {-1, -1} as sender until
// SetReadyEntry replaces it.
VSubject::VSubject(uint32_t tokenCapacity)
    : lastFound_(observers_.end()), notifyBatch_{}, tokens_(tokenCapacity) {
    notifyBatch_.type = TypeNotifyBatch;
    notifyBatch_.subjectReady = readyEntry_;
    notifyMessage_.SetSender(readyEntry_);
}

// Every reference the subject holds belongs to one observer: its queue, its tokens or its locked
// regions, and all of them go with it.
VSubject::~VSubject() {
    // DropObserver erases the record it is given, so begin() is fetched anew on each pass. This
    // has to run in the destructor body, while tokens_ and lockedRegions_ still exist to be
    // emptied.
    while (!observers_.empty()) {
        DropObserver(observers_.begin());
    }
}

// Gives true, after logging, as soon as one observer is registered. The setters ask this first
// because a queue's capacity is fixed when its observer is added and is not recomputed afterwards.
bool VSubject::RefuseWhileConnected(const char* operation) const {
    if (observers_.empty()) {
        return false;
    }
    std::cout << "Error ! VSubject" << EntryForm{readyEntry_} << "::" << operation << "()"
              << std::endl
              << "\tCannot set entry after connection is established." << std::endl;
    return true;
}

VStatus VSubject::SetReadyEntry(const ServiceEntry& entry) {
    if (RefuseWhileConnected("SetReadyEntry")) {
        return kAlreadyConnected;
    }
    // The entry lives in three places that must change together: the replies use readyEntry_,
    // while each notify message carries its own copy, which VObserver looks up to decide whether
    // it knows the sender.
    readyEntry_ = entry;
    notifyBatch_.subjectReady = entry;
    notifyMessage_.SetSender(entry);
    return kVStatusOK;
}

VStatus VSubject::SetBufferSize(int size) {
    if (RefuseWhileConnected("SetBufferSize")) {
        return kAlreadyConnected;
    }
    // The value is not checked here. Zero lets the connect methods choose a capacity; 1 or a
    // negative size is stored, but InsertObserver then refuses each add with kNoQueue.
    bufferSize_ = size;
    return kVStatusOK;
}

VStatus VSubject::SetNotifyUnitSize(int size) {
    if (RefuseWhileConnected("SetNotifyUnitSize")) {
        return kAlreadyConnected;
    }
    notifyUnitSize_ = size;
    return kVStatusOK;
}

// Slow path of findObserver, taken when the cached record does not match. A hit refreshes the
// cache; a miss leaves it as it was and gives end(), which callers must test before dereferencing.
VSubject::ObserverList::iterator VSubject::FindIndexedObserver(const ServiceEntry& entry) {
    if (const auto found = observerIndex_.find(IndexKey(entry)); found != observerIndex_.end()) {
        lastFound_ = found->second;
        return lastFound_;
    }
    std::cout << "VSubject" << EntryForm{readyEntry_} << "::findObserver()\n"
              << "\tNo such observer registered: " << EntryForm{entry} << std::endl;
    return observers_.end();
}

VStatus VSubject::ControlHandler(const ControlMessage* received, VStatus userResult) {
    if (received == nullptr) {
        return kWrongMessage;
    }
    const auto message = ReadRecord<ControlMessage>(received);
    if (message.type == TypeOldControlMessage) {
        std::cout << "VSubject" << EntryForm{readyEntry_} << "::ControlHandler()\n"
                  << "\tVersion mismatch : libChatterbus 2.1 is obsolete." << std::endl
                  << "\tPlease use version 2.2 or lator." << std::endl;
        return kWrongMessage;
    }
    if (message.type != TypeControlMessage) {
        std::cout << "Fatal Error ! VSubject" << EntryForm{readyEntry_} << "::ControlHandler()\n"
                  << "\tWrong Message Type [" << static_cast<uint32_t>(message.type) << "]"
                  << std::endl;
        return kWrongMessage;
    }
    // The local commands only come through the in-object loopback; from another object (or with no
    // loopback delivery waiting) they would change the registry and then find nothing to answer,
    // so they count as unknown.
    const bool localCommand =
        message.command == AddObserverLocal || message.command == RemoveObserverLocal;
    const bool local = localCommand && message.observerNotify.objectId == readyEntry_.objectId &&
                       LocalDeliveryWaiting();
    // This start value is what the reply carries for a local command that did not qualify as well
    // as for a command the switch does not know.
    VStatus status = kUnknownCommand;
    if (!localCommand || local) {
        switch (message.command) {
            case AddObserver:
            case AddObserverLocal:
                status = ConnectObserver(message, userResult);
                break;
            case AddObserverV10:
                status = ConnectObserverV10(message, userResult);
                break;
            case RemoveObserverV10:
            case RemoveObserverLocal:
            case RemoveObserver:
                status = DisconnectObserver(message, userResult);
                break;
            default:
                break;
        }
    }
    // Refusals and unknown commands are answered too, with their status in the reply. The registry
    // has already changed by now, so a failed reply changes only the returned status and leaves an
    // added or removed record as it is.
    const ControlReplyMessage reply{TypeControlReplyMessage, status, readyEntry_, LevelCurrent};
    const int32_t replied =
        local ? LocalReply(&reply, sizeof reply) : kernel::Reply(&reply, sizeof reply);
    if (replied != 0) {
        std::cout << "Error ! VSubject" << EntryForm{readyEntry_} << "::ControlHandler()\n"
                  << "\tReply() failed. sError = " << replied << std::endl;
        return kReplyFailed;
    }
    return status;
}

// Any userResult other than kVStatusOK counts as a refusal. The callers return that same value, so
// the owner's own code reaches the observer in the reply.
bool VSubject::RefusedByOwner(VStatus userResult, const char* what) const {
    if (userResult == kVStatusOK) {
        return false;
    }
    std::cout << "Warning ! VSubject" << EntryForm{readyEntry_} << "ControlHandler()\n"
              << "\tUser Method failed. Refusing " << what << std::endl;
    return true;
}

VStatus VSubject::ConnectObserver(const ControlMessage& message, VStatus userResult) {
    if (RefusedByOwner(userResult, "connection")) {
        return userResult;
    }
    uint64_t capacity = static_cast<uint64_t>(bufferSize_);
    if (bufferSize_ == 0) {
        // Unsigned 32-bit arithmetic for the unit size, a product that may not fit 32 bits.
        capacity = uint64_t{message.maxUnits} * (static_cast<uint32_t>(notifyUnitSize_) + 1u);
        // Each unit takes its regions plus one terminator slot. With unit size 1, maxUnits 10
        // gives 10 * 2 = 20 entries, while maxUnits 3 gives 6 and is raised to 14.
        if (capacity < kMinimumDerivedCapacity) {
            capacity = kMinimumDerivedCapacity;
        }
    }
    return InsertObserver(message, capacity, LevelCurrent);
}

VStatus VSubject::ConnectObserverV10(const ControlMessage& message, VStatus userResult) {
    if (RefusedByOwner(userResult, "connection")) {
        return userResult;
    }
    // The unit limits in the message are replaced by one unit, so they play no part in the
    // capacity: it is bufferSize_, or exactly 14 when that is zero.
    ControlMessage oneUnit = message;
    oneUnit.minUnits = 1;
    oneUnit.maxUnits = 1;
    const uint64_t capacity =
        bufferSize_ != 0 ? static_cast<uint64_t>(bufferSize_) : kMinimumDerivedCapacity;
    return InsertObserver(oneUnit, capacity, LevelV10);
}

VStatus VSubject::InsertObserver(const ControlMessage& message, uint64_t capacity, int32_t level) {
    // A negative buffer size reads as a huge one here. A queue needs room for a region and its
    // terminator, and its size must fit 32 bits and memory.
    RCRegion** queue = nullptr;
    // A bufferSize_ of -1 arrives as 2^64 - 1 and fails the upper bound. The allocation gives null
    // instead of throwing, so both cases end in the same refusal before the registry is touched.
    if (capacity >= 2 && capacity <= kMaxQueueEntries) {
        queue = new (std::nothrow) RCRegion*[capacity];
    }
    if (queue == nullptr) {
        std::cout << "Error ! VSubject" << EntryForm{readyEntry_} << "::ControlHandler()\n"
                  << "\tCannot make a queue for observer " << EntryForm{message.observerNotify}
                  << " (bufferSize " << bufferSize_ << ", notifyUnitSize " << notifyUnitSize_
                  << ", maxUnits " << message.maxUnits << ")." << std::endl;
        return kNoQueue;
    }
    // List nodes never move, so the record's address can serve as the holder in tokens_ and
    // lockedRegions_, and its iterator can stay in the index, until the record is erased.
    ObserverRecord& record = observers_.emplace_front();
    record.notifyEntry = message.observerNotify;
    record.skip = message.skip;
    record.minUnits = message.minUnits;
    record.maxUnits = message.maxUnits;
    record.queue.reset(queue);
    record.capacity = static_cast<uint32_t>(capacity);
    record.level = level;
    // For an entry added twice this overwrites the index, so lookups reach the newest record while
    // the older one stays in the list.
    observerIndex_[IndexKey(record.notifyEntry)] = observers_.begin();
    lastFound_ = observers_.end();  // the new record may stand before an older one of its entry
    return kVStatusOK;
}

VStatus VSubject::DisconnectObserver(const ControlMessage& message, VStatus userResult) {
    if (RefusedByOwner(userResult, "disconnection")) {
        return userResult;
    }
    // Removing an entry that is not registered still succeeds. If it was added twice, one removal
    // drops only the newest record.
    const auto record = findObserver(message.observerNotify);
    if (record != observers_.end()) {
        DropObserver(record);
    }
    return kVStatusOK;
}

void VSubject::DropObserver(ObserverList::iterator record) {
    // All references go back before the record is erased: they are matched by its address, and
    // ReadyHandlerV10 reads the holder of every locked region it passes, so none may outlive its
    // record.
    DropQueue(*record);
    // What the observer was sent and never gave back goes with it.
    tokens_.ReleaseHeldBy(&*record);
    for (auto it = lockedRegions_.begin(); it != lockedRegions_.end();) {
        if (it->holder == &*record) {
            it->region->Release();
            it = lockedRegions_.erase(it);
        } else {
            ++it;
        }
    }
    // Copied because erasing destroys the record, and the search and index update below still need
    // its entry. The cache is cleared first since it may point at this very record.
    const ServiceEntry entry = record->notifyEntry;
    lastFound_ = observers_.end();
    observers_.erase(record);
    // An older record of the same entry, if one was added twice, is found again.
    const auto older =
        std::find_if(observers_.begin(), observers_.end(),
                     [&](const ObserverRecord& r) { return r.notifyEntry == entry; });
    // New records go in at the front, so the search meets the newest remaining duplicate first.
    // Without this step the index would keep an iterator to the erased node.
    if (older != observers_.end()) {
        observerIndex_[IndexKey(entry)] = older;
    } else {
        observerIndex_.erase(IndexKey(entry));
    }
}
