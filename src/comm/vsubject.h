// The sending end of a one-way connection: observers add and remove themselves by control
// messages, the owner queues regions in units, and every observer that said it is ready gets
// one notify message naming whole units; the regions come back by its ready reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "connection_messages.h"
#include "observer_record.h"
#include "runtime/service_entry.h"
#include "runtime/vstatus.h"
#include "token_table.h"
#include "vnotify_message.h"

class RCRegion;
class VShmPtrBase;

class VSubject {
  public:
    using VNotifyMessage = ::VNotifyMessage;

    // Statuses of the subject's operations.
    enum Status : VStatus {
        kNotifyNotSent = 2,
        kNotRegistered = 4,
        kNoRegion = 5,         // SetData without a region or data
        kNoQueue = 6,          // an add whose queue cannot be made, or no memory for data
        kUnknownObserver = 6,  // a ready report from an observer not in the list
        kAlreadyConnected = 7,
        kWrongMessage = 12,
        kReplyFailed = 16,
        kUnknownCommand = 23,
        kDroppedBeforeMaximum = 25,
        kDroppedBeforeMinimum = 28,
    };
    static constexpr uint32_t kMinimumDerivedCapacity = 14;
    // Most entries one observer's queue may take: the queue's size comes from the observer's
    // message, and an add must not make the subject take unbounded memory.
    static constexpr uint64_t kMaxQueueEntries = 1u << 20;

    // `tokenCapacity`: most region references held for observers of the current level at once.
    explicit VSubject(uint32_t tokenCapacity = TokenTable::kDefaultCapacity);
    ~VSubject();
    VSubject(const VSubject&) = delete;
    VSubject& operator=(const VSubject&) = delete;

    // --- Configuration and connection control -------------------------------------------------
    VStatus SetReadyEntry(const ServiceEntry& entry);
    VStatus SetBufferSize(int size);
    VStatus SetNotifyUnitSize(int size);
    const ServiceEntry& ReadyEntry() const { return readyEntry_; }

    VStatus ControlHandler(const ControlMessage* message, VStatus userResult);
    int ObserverCount() const { return static_cast<int>(observers_.size()); }

    // --- Data, units and ready reports ---------------------------------------------------------
    VStatus SetData(RCRegion* region);
    VStatus SetData(const VShmPtrBase& pointer);
    VStatus SetData(const void* data, std::size_t size);
    VStatus SetData(const ServiceEntry& entry, RCRegion* region);
    VStatus SetData(const ServiceEntry& entry, const VShmPtrBase& pointer);
    VStatus SetData(const ServiceEntry& entry, const void* data, std::size_t size);
    VStatus CommitUnit();
    VStatus CommitUnit(const ServiceEntry& entry);
    VStatus DiscardQueue();
    VStatus DiscardQueue(const ServiceEntry& entry);
    int FreeQueueSlots(const ServiceEntry& entry);
    int FreeQueueSlots() const;
    int ReadyObserverCount() const;
    int SettledReadyCount() const;
    int ReadyFlagOf(const ServiceEntry& entry);
    int ReadyStateOf(const ServiceEntry& entry);

    VStatus ReadyHandler(const void* message);

    // Region references handed to observers and not yet returned (tokens and locked regions).
    uint32_t OutstandingTokens() const { return tokens_.Outstanding(); }
    std::size_t LockedRegionCount() const { return lockedRegions_.size(); }

  private:
    using ObserverList = std::list<ObserverRecord>;
    // A region sent to an observer of the old level, until a ready report unlocks it.
    struct LockedRegion {
        RCRegion* region;
        const ObserverRecord* holder;
    };

    // Ready reports mostly come from the observer found last, so that is asked inline.
    ObserverList::iterator findObserver(const ServiceEntry& entry) {
        if (lastFound_ != observers_.end() && lastFound_->notifyEntry == entry) {
            return lastFound_;
        }
        return FindIndexedObserver(entry);
    }
    ObserverList::iterator FindIndexedObserver(const ServiceEntry& entry);
    static uint64_t IndexKey(const ServiceEntry& entry) {
        return uint64_t{static_cast<uint32_t>(entry.objectId)} << 32 |
               static_cast<uint32_t>(entry.selector);
    }
    bool RefuseWhileConnected(const char* operation) const;
    // Writes the warning when the owner refused a connection or a disconnection.
    bool RefusedByOwner(VStatus userResult, const char* what) const;

    VStatus ConnectObserver(const ControlMessage& message, VStatus userResult);
    VStatus ConnectObserverV10(const ControlMessage& message, VStatus userResult);
    VStatus InsertObserver(const ControlMessage& message, uint64_t capacity, int32_t level);
    VStatus DisconnectObserver(const ControlMessage& message, VStatus userResult);
    void DropObserver(ObserverList::iterator record);

    VStatus QueueRegion(ObserverRecord& record, RCRegion* region);
    // Makes room in a full queue for one more region: writes what the drop means and drops the
    // oldest data.
    VStatus MakeRoom(ObserverRecord& record);
    void DropOldest(ObserverRecord& record);
    VStatus EndUnit(ObserverRecord& record);
    // Whole units to an observer that is ready for them. Most ready reports find nothing
    // queued, so that is asked inline.
    VStatus SendNotify(ObserverRecord& record) {
        return record.HasUnitsToSend() ? SendUnits(record) : kVStatusOK;
    }
    VStatus SendUnits(ObserverRecord& record);
    // Each region of the first `entries` queue entries, in order, terminators left out.
    template <typename Each>
    static void ForQueuedRegions(const ObserverRecord& record, uint32_t entries, Each each) {
        for (uint32_t i = 0; i < entries; ++i) {
            if (record.queue[i] != ObserverRecord::kUnitEnd) {
                each(record.queue[i]);
            }
        }
    }
    void DropQueue(ObserverRecord& record);
    template <typename Each>
    VStatus ForObserver(const ServiceEntry& entry, Each each);
    VStatus QueueCopy(const void* data, std::size_t size, const ServiceEntry* entry);

    bool ReadyCountInRange(int32_t type, int32_t count) const;
    void ReleaseReturnedTokens(const ObserverRecord& record, const ReadyReport& report);
    void ReadyHandlerV10(const ObserverRecord& record, const ReadyReportV10& report);

    ServiceEntry readyEntry_{-1, -1};
    ObserverList observers_;
    // The record of every observer by its notify entry, so a ready report finds its observer
    // without walking the list.
    std::unordered_map<uint64_t, ObserverList::iterator> observerIndex_;
    // The record findObserver found last, as the index names it: ready reports come from the same
    // observer one after another. Cleared whenever a record is added or removed.
    ObserverList::iterator lastFound_;
    NotifyBatch notifyBatch_;
    int32_t bufferSize_ = 0;
    int32_t notifyUnitSize_ = 1;
    std::list<LockedRegion> lockedRegions_;
    VNotifyMessage notifyMessage_;
    TokenTable tokens_;
};
