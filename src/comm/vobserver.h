// The receiving end of one-way connections: the service manager's connect requests make it add
// itself to subjects (in other objects through the kernel, in this object through the loopback),
// their notify messages are decoded into received regions, and ready reports give the regions
// back.
#pragma once

#include <cstdint>
#include <list>

#include "connection_messages.h"
#include "data_manager.h"
#include "received_notification.h"
#include "runtime/service_entry.h"
#include "runtime/vstatus.h"
#include "shm/sh_manager.h"

class VObserver {
  public:
    using SHManager = ::SHManager;

    // A subject that accepted this observer. `key` is the subject's ready entry, as its control
    // reply named it; `control` is where the connect request said the subject is controlled, by
    // which a disconnect request finds the record.
    struct ConnectedSubject {
        ServiceEntry key;
        int32_t level;
        ServiceEntry control;
    };

    enum Status : VStatus {
        kNoSubject = 2,
        kUnconnectedSender = 6,
        kAlreadyConnected = 7,
        kWrongMessage = 12,
        kReadyNotSent = 13,
        kControlNotSent = 14,
        kReplyFailed = 16,
        kReplyNotReceived = 17,
        kNotifyEntryUnset = 18,
        kRefusedBySubject = 19,
        kDataFull = 20,  // a notification refused whole: its data would pass the record capacity
    };

    VObserver();
    virtual ~VObserver();
    VObserver(const VObserver&) = delete;
    VObserver& operator=(const VObserver&) = delete;

    // --- Connection --------------------------------------------------------------------------
    VStatus SetNotify(const ServiceEntry& entry);
    const ServiceEntry& NotifyEntry() const { return notifyEntry_; }
    VStatus ConnectHandler(const ConnectRequest* request, VStatus replyStatus);
    int SubjectCount() const { return static_cast<int>(subjects_.size()); }
    // The newest record whose key equals `key`, or null.
    const ConnectedSubject* FindSubject(const ServiceEntry& key) const;

    // --- Notifications and ready reports -----------------------------------------------------
    VStatus NotifyHandler(const void* message, ReceivedNotification* record);
    VStatus SendReady(int32_t kind, const ConnectedSubject& subject);
    VStatus SendReadyTo(int32_t kind, const ServiceEntry& subjectKey);
    VStatus SendReadyToAll(int32_t kind);

    const DataManager& Data() const { return dataManager_; }

  private:
    using SubjectList = std::list<ConnectedSubject>;

    SubjectList::iterator FindByControl(const ServiceEntry& control);
    bool IsSameObject(const ConnectRequest& request) const {
        return request.subjectControl.objectId == notifyEntry_.objectId;
    }
    bool NameFits(const ConnectRequest& request) const;
    ControlMessage BuildControlMessage(int32_t command, const ConnectRequest& request) const;
    VStatus AddToSubject(const ConnectRequest& request);
    VStatus RemoveFromSubject(const ConnectRequest& request, SubjectList::iterator subject);
    VStatus ExchangeWithOther(const ServiceEntry& control, const ControlMessage& message,
                              ControlReplyMessage* reply);
    VStatus ExchangeWithSelf(const ServiceEntry& control, const ControlMessage& message,
                             ControlReplyMessage* reply);
    void ReportConnectFailure(const char* what, int32_t status) const;

    bool FitsRecord(const void* message, int32_t type) const;
    bool HasRoomFor(const void* message, int32_t type);
    void DecodeNotifyBatch(const void* message, ReceivedNotification* record);
    void DecodeVNotifyMessage(const void* message, ReceivedNotification* record);
    RCRegion* MapRegion(int32_t regionId, uint32_t offset, uint32_t size);
    template <typename Report, typename List>
    VStatus FillAndSendReady(int32_t kind, const ServiceEntry& key, Report& report, List list);
    VStatus SendReadyReport(int32_t kind, const ServiceEntry& key);
    VStatus SendReadyReportV10(int32_t kind, const ServiceEntry& key);
    VStatus ReportSend(int32_t sent) const;

    // Members in this order: the region table access goes first at destruction, then the data
    // records, then the connected subjects.
    ServiceEntry notifyEntry_{-1, -1};
    bool refusingData_ = false;  // a streak of notifications refused for want of room
    int32_t skip_ = 0;
    int32_t minUnits_ = 1;
    int32_t maxUnits_ = 1;
    SubjectList subjects_;
    DataManager dataManager_;
    SHManager shManager_;
    ReadyReport readyReport_;
    ReadyReportV10 readyReportV10_;
};
