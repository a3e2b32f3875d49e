// "VServiceManager": keeps service entries by name, removes an object's entries on clean-up, and
// connects observers to subjects by its connection table.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "connection_table.h"
#include "system_object.h"
#include "wire/connection_records.h"

namespace host::sysobjects {

enum ServiceManagerStatus : int32_t {
    kNameTaken = 10,     // the name is registered by another object
    kNotTheSender = 11,  // an entry or clean-up that names an object other than the sender
};

class ServiceManager : public SystemObject {
  public:
    struct Service {
        wire::ServiceEntry entry;
        ObjectId owner;
    };

    explicit ServiceManager(Kernel& kernel)
        : SystemObject(kernel, std::string(wire::kServiceManager)) {}

    // An extra pair for the connection table; false when the names are not a subject's and an
    // observer's.
    bool AddConnection(std::string_view subject, std::string_view observer);
    // Registers a built-in object's service (such as the effector's observer) as that object;
    // 0 or the status a request would get.
    int32_t Register(std::string_view name, const wire::ServiceEntry& entry);

    // Sends a connect request to the observer of every pair in the table whose ends are both
    // registered and that is neither connected nor being connected.
    void MakeConnections();
    // An object went away without cleaning up (its process died): its entries and connections
    // go as at its clean-up, except that a dead observer, which can take part in nothing, is
    // taken off each of its subjects by the subject itself, as its own disconnect would.
    void ObjectGone(ObjectId object);
    // Shown every request that crosses the kernel (Kernel::SetRequestWatcher): keeps the add
    // each observer sent a subject, for the removal a dead observer cannot send.
    void WatchRequest(ObjectId from, ObjectId to, uint32_t selector,
                      std::span<const uint8_t> bytes);
    // Shown every Send the kernel refused for a full queue (Kernel::SetQueueFullWatcher): an
    // observer whose ready report to a subject is lost would hold that subject's tokens for
    // good, so it is taken off that subject through the subject, as a dead observer is, as soon
    // as the queue has room again.
    void WatchQueueFull(ObjectId from, ObjectId to, uint32_t selector,
                        std::span<const uint8_t> bytes);
    // The names of the added pairs (AddConnection) that nobody has registered, each logged once
    // with the pair that cannot be made; for when the connections are due.
    std::vector<std::string> ReportUnregistered();
    // No connect or disconnect request is waiting for its answer.
    bool AllConnectionsAnswered() const { return outstanding_.empty(); }

    const std::map<std::string, Service, std::less<>>& Services() const { return services_; }
    // Connected (subject, observer) pairs.
    std::vector<std::pair<std::string, std::string>> Connections() const;

    void Receive(const Delivery& delivery) override;
    void ReceiveReply(const ReplyDelivery& reply) override;

  private:
    using Pair = std::pair<std::string, std::string>;  // subject, observer
    enum class LinkState { Connecting, Connected, Refused };
    struct Outstanding {
        Pair pair;
        int32_t command;
        wire::ServiceEntry subject;   // control entry
        wire::ServiceEntry observer;  // connect entry
    };

    // Subject control entry and observer notify entry, as object id and selector each.
    using AddKey = std::tuple<int32_t, int32_t, int32_t, int32_t>;

    int32_t RegisterAs(ObjectId owner, std::string_view name, const wire::ServiceEntry& entry);
    void HandleRegister(const Delivery& delivery);
    void HandleCleanUp(const Delivery& delivery);
    void CleanUp(ObjectId owner, bool gone);
    void RemoveFromSubjects(ObjectId observer);
    // The remove matching `add`, sent to the subject's control entry; the kernel's status.
    int32_t SendRemoval(const AddKey& key, const wire::ControlMessage& add);
    // The removals for refused ready reports, sent from a timer once the queue has drained.
    void SendRefusedRemovals();
    bool SendConnectRequest(const Pair& pair, int32_t command);
    bool SendConnectRequest(const Outstanding& request);

    ConnectionTable table_;
    std::map<std::string, Service, std::less<>> services_;
    std::map<Pair, LinkState> links_;
    std::map<int32_t, Outstanding> outstanding_;   // by reply handle
    std::set<std::string> reportedUnregistered_;   // each logged once
    std::map<AddKey, wire::ControlMessage> adds_;  // observers' adds that subjects accepted
    std::set<int32_t> removals_;  // reply handles of removals sent for the dead or the refused
    std::map<AddKey, wire::ControlMessage> refusedAdds_;  // removals still to send
    int32_t removalTimer_ = -1;                           // armed while refusedAdds_ holds any
};

}  // namespace host::sysobjects
