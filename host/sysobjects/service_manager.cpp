/*
 * Keeps the registry of named services and connects subjects to observers. Objects register
 * through Receive or the host through Register; MakeConnections then asks the observer of each
 * pair the table allows to connect, and ReceiveReply settles the link when the answer comes back
 * under its handle. Registering alone connects nothing, so MakeConnections has to run afterwards.
 * Beside this the manager watches other objects' add-observer and remove-observer messages, so
 * that it can send the removal itself when an observer dies or its ready report is refused by a
 * full queue.
 */
#include "service_manager.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kernel/kernel.h"
#include "wire/decode.h"
#include "wire/system_object_records.h"

namespace host::sysobjects {
namespace {

std::string Describe(const std::string& subject, const std::string& observer) {
    return "observer \"" + observer + "\" and subject \"" + subject + "\"";
}

}  // namespace

bool ServiceManager::AddConnection(std::string_view subject, std::string_view observer) {
    return table_.Add(subject, observer);
}

// The owner is taken from the entry itself, so the sender check in RegisterAs cannot fail here;
// the caller answers for the entry. A name must be shorter than the field to leave room for its
// NUL.
int32_t ServiceManager::Register(std::string_view name, const wire::ServiceEntry& entry) {
    if (name.empty() || name.size() >= wire::kNameField) {
        return kMalformedRequest;
    }
    return RegisterAs(entry.objectId, name, entry);
}

// The same owner may register a name again, which replaces the entry; another owner gets
// kNameTaken and changes nothing. Links are not touched, so a pair that already has one is not
// connected anew with the new entry.
int32_t ServiceManager::RegisterAs(ObjectId owner, std::string_view name,
                                   const wire::ServiceEntry& entry) {
    if (entry.objectId != owner) {
        return kNotTheSender;
    }
    const auto found = services_.find(name);
    if (found != services_.end() && found->second.owner != owner) {
        return kNameTaken;
    }
    services_[std::string(name)] = Service{entry, owner};
    return 0;
}

void ServiceManager::Receive(const Delivery& delivery) {
    switch (EntryOf(delivery.selector)->request) {
        case wire::Record::ServiceRegistration:
            HandleRegister(delivery);
            break;
        case wire::Record::ServiceCleanUp:
            HandleCleanUp(delivery);
            break;
        default: {  // connect and disconnect
            const auto request =
                wire::Decode<wire::ServiceConnectionRequest>(delivery.bytes, delivery.size);
            if (!request || request->type != 0) {
                Refuse(delivery, kMalformedRequest, "not a 4-byte request holding 0");
                return;
            }
            // Only acknowledged: no link changes here, since connections are driven by
            // MakeConnections and CleanUp.
            ReplyStatus(delivery, 0);
            break;
        }
    }
}

void ServiceManager::HandleRegister(const Delivery& delivery) {
    const auto request =
        wire::Decode<wire::ServiceRegistrationRequest>(delivery.bytes, delivery.size);
    const auto name = request ? wire::NameIn(request->name) : std::nullopt;
    if (!request || request->type != wire::kRegisterServiceType || !name) {
        Refuse(delivery, kMalformedRequest,
               "not a 140-byte registration with a NUL-terminated name");
        return;
    }
    const wire::ServiceEntry& entry = request->entry;
    // The owner is the sender as the kernel delivered it, not the id in the message, so an object
    // can register only entries that point to itself.
    const int32_t status = RegisterAs(delivery.from, *name, entry);
    if (status == kNameTaken) {
        // Appended: `"\"" + std::string(...)` is an overlapping copy to GCC 12 at -O3.
        Refuse(delivery, status,
               std::string("\"").append(*name).append("\" is registered by another object"));
    } else if (status == kNotTheSender) {
        Refuse(delivery, status,
               "the entry names object " + std::to_string(entry.objectId) + ", not the sender");
    } else {
        ReplyStatus(delivery, status);
    }
}

void ServiceManager::HandleCleanUp(const Delivery& delivery) {
    const auto request = wire::Decode<wire::ServiceCleanUpRequest>(delivery.bytes, delivery.size);
    if (!request || request->type != wire::kCleanUpServicesType) {
        Refuse(delivery, kMalformedRequest, "not an 8-byte clean-up request");
        return;
    }
    const ObjectId owner = request->objectId;
    if (owner != delivery.from) {
        Refuse(delivery, kNotTheSender,
               "an object cleans up its own entries only, not those of object " +
                   std::to_string(owner));
        return;
    }
    // The owner is still alive, so its own observers are sent disconnect requests too, and these
    // go out before the reply.
    CleanUp(owner, false);
    ReplyStatus(delivery, 0);
}

// Pending removals in which the object is the observer stay, since their subjects must still be
// told. If none are left, the timer stops itself at its next tick. RemoveFromSubjects deals with
// the adds this manager overheard, CleanUp with its own links and services.
void ServiceManager::ObjectGone(ObjectId object) {
    // A dead subject takes no removal.
    std::erase_if(refusedAdds_,
                  [object](const auto& add) { return std::get<0>(add.first) == object; });
    RemoveFromSubjects(object);
    CleanUp(object, true);
}

// Follows messages between other objects without answering them. A message counts only if its
// sender names itself as the observer to notify. An add is recorded when it is seen, whether or
// not the subject accepts it, and a repeated one replaces the earlier.
void ServiceManager::WatchRequest(ObjectId from, ObjectId to, uint32_t selector,
                                  std::span<const uint8_t> bytes) {
    const auto message = wire::Decode<wire::ControlMessage>(bytes, bytes.size());
    if (!message || message->type != wire::kTypeControlMessage ||
        message->observerNotify.objectId != from) {
        return;
    }
    const AddKey key{to, static_cast<int32_t>(selector), message->observerNotify.objectId,
                     message->observerNotify.selector};
    switch (message->command) {
        case wire::kAddObserver:
        case wire::kAddObserverV10:
            // The whole message is kept because SendRemoval builds the removal from it.
            adds_[key] = *message;
            break;
        case wire::kRemoveObserver:
        case wire::kRemoveObserverV10:
            adds_.erase(key);
            break;
        default:
            break;
    }
}

// An entry whose subject is the dead object is dropped silently, one of another observer is kept,
// and one in which the dead object observes sends a removal. That entry is dropped even when the
// sending fails, so a removal is tried once only.
void ServiceManager::RemoveFromSubjects(ObjectId observer) {
    for (auto add = adds_.begin(); add != adds_.end();) {
        // These names refer into the map's node, so the log line below must come before the erase.
        const auto& [subject, control, notifier, notify] = add->first;
        if (subject == observer || notifier != observer) {
            add = subject == observer ? adds_.erase(add) : std::next(add);
            continue;
        }
        const int32_t sent = SendRemoval(add->first, add->second);
        if (sent != 0) {
            Log("removal of dead object " + std::to_string(observer) +
                " from the subject at object " + std::to_string(subject) +
                " not delivered: kernel status " + std::to_string(sent));
        }
        add = adds_.erase(add);
    }
}

// The removal is the add with only its command changed, so it names the same observer entry, and
// an add in the V10 form is undone in the V10 form. The handle's first word is remembered so that
// ReceiveReply can tell this answer from one to a connect request. Failures are returned, not
// logged, because callers treat a full queue differently.
int32_t ServiceManager::SendRemoval(const AddKey& key, const wire::ControlMessage& add) {
    wire::ControlMessage removal = add;
    removal.command =
        add.command == wire::kAddObserverV10 ? wire::kRemoveObserverV10 : wire::kRemoveObserver;
    ReplyHandle handle{};
    const int32_t sent =
        kernel().SendForReply(Id(), std::get<0>(key), static_cast<uint32_t>(std::get<1>(key)),
                              &removal, sizeof removal, &handle);
    if (sent == 0) {
        removals_.insert(handle.word[0]);
    }
    return sent;
}

void ServiceManager::WatchQueueFull(ObjectId from, ObjectId to, uint32_t,
                                    std::span<const uint8_t> bytes) {
    // Both ready report layouts start with the type and the observer's notify entry.
    static_assert(offsetof(wire::ReadyReport, observerNotify) ==
                  offsetof(wire::ReadyReportV10, observerNotify));
    // Only the part before `count` is read, so one path serves both report layouts.
    constexpr std::size_t kHead = offsetof(wire::ReadyReport, count);
    if (bytes.size() < kHead) {
        return;
    }
    int32_t type = 0;
    wire::ServiceEntry notify{};
    std::memcpy(&type, bytes.data(), sizeof type);
    std::memcpy(&notify, bytes.data() + offsetof(wire::ReadyReport, observerNotify), sizeof notify);
    if ((type != wire::kTypeReadyReport && type != wire::kTypeReadyReportV10) ||
        notify.objectId != from) {
        return;
    }
    // A built-in observer (the effector) repeats a report that was refused on its own; taking it
    // off would stop the motion for the robot itself. Only a loaded observer is taken off.
    const std::vector<ObjectId> loaded = kernel().LoadedObjects();
    if (std::find(loaded.begin(), loaded.end(), from) == loaded.end()) {
        return;
    }
    // The report does not say which control selector the add went to, so the match leaves it out
    // and takes the first entry that fits.
    const auto found = std::find_if(adds_.begin(), adds_.end(), [&](const auto& entry) {
        const auto& [subject, control, notifier, notifySelector] = entry.first;
        return subject == to && notifier == from && notifySelector == notify.selector;
    });
    if (found == adds_.end()) {
        return;  // not connected through an add this manager saw, or taken off already
    }
    Log("observer at object " + std::to_string(from) + " (" + kernel().NameOf(from) +
        ") taken off the subject at object " + std::to_string(to) + " (" + kernel().NameOf(to) +
        "): its ready report was refused, the kernel's queue is full");
    // Moving the entry out of adds_ means a further refused report from this observer finds
    // nothing and logs no second time, unless it adds itself again.
    refusedAdds_.insert(adds_.extract(found));
    // The queue is full at this moment, so the removal is left to a timer. One timer serves all
    // pending removals; a negative id means none is running.
    if (removalTimer_ < 0) {
        removalTimer_ = kernel().AddTimer(1, [this] { SendRefusedRemovals(); });
    }
}

// Only a full queue keeps an entry for another try. Any other failure is logged and the entry
// dropped, so one subject that cannot be reached does not keep the timer running.
void ServiceManager::SendRefusedRemovals() {
    for (auto add = refusedAdds_.begin(); add != refusedAdds_.end();) {
        const int32_t sent = SendRemoval(add->first, add->second);
        if (sent == kQueueFull) {
            ++add;  // tried again at the next tick
            continue;
        }
        if (sent != 0) {
            Log("removal of object " + std::to_string(std::get<2>(add->first)) +
                " from the subject at object " + std::to_string(std::get<0>(add->first)) +
                " not delivered: kernel status " + std::to_string(sent));
        }
        add = refusedAdds_.erase(add);
    }
    // The id goes back to -1 so that the next refused report starts a new timer.
    if (refusedAdds_.empty()) {
        kernel().CancelTimer(removalTimer_);
        removalTimer_ = -1;
    }
}

// Links go first and services last, because both ownedBy and the disconnect request look the names
// up in services_.
void ServiceManager::CleanUp(ObjectId owner, bool gone) {
    const auto ownedBy = [&](const std::string& name) {
        const auto found = services_.find(name);
        return found != services_.end() && found->second.owner == owner;
    };
    for (auto link = links_.begin(); link != links_.end();) {
        const auto& [subject, observer] = link->first;
        if (!ownedBy(subject) && !ownedBy(observer)) {
            ++link;
            continue;
        }
        // A dead observer hears nothing; its subjects were told instead.
        if (link->second == LinkState::Connected && !(gone && ownedBy(observer))) {
            SendConnectRequest(link->first, wire::kDisconnect);
        }
        // A link still connecting is dropped without a disconnect, since its answer is not in yet.
        // If that answer turns out to be a success, ReceiveReply finds no link and disconnects the
        // pair then.
        link = links_.erase(link);
    }
    std::erase_if(services_,
                  [owner](const auto& service) { return service.second.owner == owner; });
}

// May be called again after each registration: a pair with a link in any state is skipped. That
// includes Refused, so a refused or undeliverable connection is not retried until one of its ends
// is cleaned up.
void ServiceManager::MakeConnections() {
    for (const auto& [subject, subjectService] : services_) {
        if (!ConnectionTable::IsSubject(subject)) {
            continue;
        }
        for (const auto& [observer, observerService] : services_) {
            Pair pair{subject, observer};
            if (!ConnectionTable::IsObserver(observer) || links_.contains(pair) ||
                !table_.Connects(subject, observer)) {
                continue;
            }
            links_[pair] = SendConnectRequest(pair, wire::kConnect) ? LinkState::Connecting
                                                                    : LinkState::Refused;
        }
    }
}

// Both names must be registered, as at() throws otherwise. The entries are copied into the record,
// so it stays usable after services_ has lost them.
bool ServiceManager::SendConnectRequest(const Pair& pair, int32_t command) {
    return SendConnectRequest(Outstanding{pair, command, services_.at(pair.first).entry,
                                          services_.at(pair.second).entry});
}

// The request goes to the observer and carries the subject's name and control entry. False means
// it was not delivered and no answer is awaited.
bool ServiceManager::SendConnectRequest(const Outstanding& outstanding) {
    wire::ConnectRequest request{};
    request.type = wire::kTypeConnectRequest;
    request.command = outstanding.command;
    request.subjectControl = outstanding.subject;
    wire::CopyName(request.name, outstanding.pair.first.c_str());
    ReplyHandle handle{};
    const int32_t sent = kernel().SendForReply(Id(), outstanding.observer.objectId,
                                               static_cast<uint32_t>(outstanding.observer.selector),
                                               &request, sizeof request, &handle);
    if (sent != 0) {
        Log("connect request " + std::to_string(outstanding.command) + " for " +
            Describe(outstanding.pair.first, outstanding.pair.second) +
            " not delivered: kernel status " + std::to_string(sent));
        return false;
    }
    // The handle is known only once the send has returned, so the answer must come later than
    // that; an earlier one would be logged as unasked for.
    outstanding_[handle.word[0]] = outstanding;
    return true;
}

// Answers to removals are sorted out first by their handle. A failed or short one is only logged,
// as the add has already been forgotten and nothing is tried again.
void ServiceManager::ReceiveReply(const ReplyDelivery& reply) {
    if (removals_.erase(reply.handle.word[0]) != 0) {
        const auto answer = reply.data.size() >= sizeof(wire::ControlReplyMessage)
                                ? std::optional(wire::Read<wire::ControlReplyMessage>(reply.data))
                                : std::nullopt;
        if (reply.status != 0 || !answer || answer->status != 0) {
            Log("the subject at object " + std::to_string(reply.from) +
                " did not confirm the removal of a dead observer");
        }
        return;
    }
    const auto found = outstanding_.find(reply.handle.word[0]);
    if (found == outstanding_.end()) {
        Log("an answer from object " + std::to_string(reply.from) + " that nobody asked for");
        return;
    }
    // Copied because the erase destroys the record, while the pair and both entries are still
    // needed below.
    const Outstanding answered = found->second;
    outstanding_.erase(found);
    // An answer longer than the reply record is taken by its first eight bytes.
    const auto record = reply.data.size() >= sizeof(wire::ReplyRecord)
                            ? std::optional(wire::Read<wire::ReplyRecord>(reply.data))
                            : std::nullopt;
    const bool wellFormed = record && record->tag == wire::kTypeReplyTag;
    // An answer that is too short or has the wrong tag counts as kMalformedRequest, so it is
    // handled like a refusal by the observer.
    const int32_t status = wellFormed ? record->status : kMalformedRequest;
    const std::string what = Describe(answered.pair.first, answered.pair.second);
    if (reply.status != 0) {
        Log("no answer for " + what + ": the observer could not take the request (kernel status " +
            std::to_string(reply.status) + ")");
    } else if (!wellFormed) {
        Log("malformed answer of " + std::to_string(reply.data.size()) + " bytes for " + what);
    } else if (status != 0) {
        Log((answered.command == wire::kConnect ? "connection of " : "disconnection of ") + what +
            " refused with status " + std::to_string(status));
    }
    // A disconnect has no state left to settle: CleanUp drops the link without waiting for the
    // answer.
    if (answered.command != wire::kConnect) {
        return;
    }
    const auto link = links_.find(answered.pair);
    if (link != links_.end()) {
        link->second = status == 0 ? LinkState::Connected : LinkState::Refused;
    } else if (status == 0) {
        // One of the ends was cleaned up while the observer was connecting: take it down again.
        SendConnectRequest(
            Outstanding{answered.pair, wire::kDisconnect, answered.subject, answered.observer});
    }
}

// Checks only the pairs added to the table, not the default effector connections. A missing name
// is returned on each call for as long as it is missing, but logged once in the manager's life. If
// two pairs share the missing observer X.O, it is listed once, and the log names only the first
// pair.
std::vector<std::string> ServiceManager::ReportUnregistered() {
    std::vector<std::string> missing;
    for (const auto& [subject, observer] : table_.Pairs()) {
        for (const std::string& name : {subject, observer}) {
            if (services_.contains(name)) {
                continue;
            }
            if (reportedUnregistered_.insert(name).second) {
                Log("no object registered \"" + name + "\": the connection of " +
                    Describe(subject, observer) + " cannot be made");
            }
            if (std::find(missing.begin(), missing.end(), name) == missing.end()) {
                missing.push_back(name);
            }
        }
    }
    return missing;
}

// Pairs still connecting or refused are left out, so a pair appears only after its observer has
// answered with status 0.
std::vector<std::pair<std::string, std::string>> ServiceManager::Connections() const {
    std::vector<Pair> connected;
    for (const auto& [pair, state] : links_) {
        if (state == LinkState::Connected) {
            connected.push_back(pair);
        }
    }
    return connected;
}

}  // namespace host::sysobjects
