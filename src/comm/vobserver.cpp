// Construction and the connection handling of VObserver.
#include "vobserver.h"

#include <cstring>
#include <iostream>

#include "entry_form.h"
#include "loopback.h"
#include "runtime/kernel_services.h"
#include "runtime/reply_record.h"

// `notifyEntry_` is still -1/-1 here, so both reports start with an unset entry until SetNotify
// writes the real one into them.
VObserver::VObserver() : readyReport_{}, readyReportV10_{} {
    readyReport_.type = TypeReadyReport;
    readyReport_.kind = 5;
    readyReport_.observerNotify = notifyEntry_;
    readyReportV10_.type = TypeReadyReportV10;
    readyReportV10_.kind = 5;
    readyReportV10_.observerNotify = notifyEntry_;
    for (RegionPair& pair : readyReportV10_.pairs) {
        pair = kInvalidPair;
    }
}

VObserver::~VObserver() = default;

// The entry is kept in three places, the member and both ready reports, and they must change
// together. It is frozen once a subject is connected, because that subject was given the old entry
// in its control message.
VStatus VObserver::SetNotify(const ServiceEntry& entry) {
    if (!subjects_.empty()) {
        std::cout << "Error ! VObserver" << EntryForm{notifyEntry_} << "::SetNotify()" << std::endl
                  << "\tCannot set entry after connection is established.\n";
        return kAlreadyConnected;
    }
    notifyEntry_ = entry;
    readyReport_.observerNotify = entry;
    readyReportV10_.observerNotify = entry;
    return kVStatusOK;
}

const VObserver::ConnectedSubject* VObserver::FindSubject(const ServiceEntry& key) const {
    for (const ConnectedSubject& subject : subjects_) {
        if (subject.key == key) {
            return &subject;
        }
    }
    return nullptr;
}

// New records go to the front, so if several share a control entry the newest is found first.
VObserver::SubjectList::iterator VObserver::FindByControl(const ServiceEntry& control) {
    for (auto it = subjects_.begin(); it != subjects_.end(); ++it) {
        if (it->control == control) {
            return it;
        }
    }
    return subjects_.end();
}

// Checks the request, carries out the exchange with the subject, and only then replies to the
// service manager, so the subject list is already up to date when that reply goes out. The results
// of AddToSubject and RemoveFromSubject are not passed on: the reply carries `replyStatus` as it
// came in, and a failed exchange shows up only as printed text.
VStatus VObserver::ConnectHandler(const ConnectRequest* received, VStatus replyStatus) {
    if (received == nullptr || TypeOf(received) != TypeConnectRequest) {
        std::cout << "Fatal Error ! VObserver" << EntryForm{notifyEntry_} << "::ConnectHandler()\n"
                  << "\tWrong type of message" << std::endl;
        return kWrongMessage;
    }
    // Either half being -1 counts as unset. Without this check a subject would be told to notify
    // an entry that does not exist.
    if (notifyEntry_.objectId == -1 || notifyEntry_.selector == -1) {
        std::cout << "Error ! VObserver" << EntryForm{notifyEntry_} << "::ConnectHandler()"
                  << std::endl
                  << "\tNotifyEntry is not set yet." << std::endl;
        return kNotifyEntryUnset;
    }
    const auto request = ReadRecord<ConnectRequest>(received);
    // Connecting needs an OK `replyStatus`; disconnecting goes ahead whatever it is.
    if (request.command == ConnectObserverCommand && replyStatus == kVStatusOK) {
        if (NameFits(request)) {
            AddToSubject(request);
        }
    } else if (request.command == DisconnectObserverCommand) {
        // A disconnect for a control entry with no record sends nothing to a subject and is still
        // answered below.
        const auto subject = FindByControl(request.subjectControl);
        if (subject != subjects_.end() && NameFits(request)) {
            RemoveFromSubject(request, subject);
        }
    }
    const ReplyRecord reply{ReplyRecord::kTag, replyStatus};
    if (kernel::Reply(&reply, sizeof reply) != 0) {
        std::cout << "Fatal Error ! VObserver" << EntryForm{notifyEntry_} << "::ConnectHandler()\n"
                  << "\tReply for ServiceManager failed." << std::endl;
        return kReplyFailed;
    }
    return kVStatusOK;
}

// The name travels on into the control message's field of the same size; one that fills the
// field with no terminator is not passed on, and no exchange happens for it.
bool VObserver::NameFits(const ConnectRequest& request) const {
    if (strnlen(request.name, kConnectNameField) < kConnectNameField) {
        return true;
    }
    std::cout << "Error ! VObserver" << EntryForm{notifyEntry_} << "::ConnectHandler()" << std::endl
              << "\tSubject name does not fit its field of " << kConnectNameField << " bytes."
              << std::endl;
    return false;
}

// The name must have passed NameFits first: the copy takes the terminator too, so a 5-character
// name copies 6 bytes, and a full field would be read one byte past its end. The rest of the name
// field stays zero from the initializer.
ControlMessage VObserver::BuildControlMessage(int32_t command,
                                              const ConnectRequest& request) const {
    ControlMessage message{};
    message.type = TypeControlMessage;
    message.command = command;
    message.observerNotify = notifyEntry_;
    message.skip = static_cast<uint32_t>(skip_);
    message.minUnits = static_cast<uint32_t>(minUnits_);
    message.maxUnits = static_cast<uint32_t>(maxUnits_);
    std::memcpy(message.name, request.name, strnlen(request.name, kConnectNameField) + 1);
    return message;
}

namespace {

ControlReplyMessage PresetReply() {
    return ControlReplyMessage{TypeControlReplyMessage, 1, {-1, -1}, 0};
}

}  // namespace

// A subject in this object gets one AddObserverLocal through the loopback. A subject elsewhere
// first gets AddObserver; if it accepts and answers with level kReplyLevelV10, AddObserverV10
// follows. A record is filed only when the last exchange succeeded and its reply accepted the
// observer.
VStatus VObserver::AddToSubject(const ConnectRequest& request) {
    ControlReplyMessage reply = PresetReply();
    VStatus status;
    if (IsSameObject(request)) {
        status = ExchangeWithSelf(request.subjectControl,
                                  BuildControlMessage(AddObserverLocal, request), &reply);
    } else {
        status = ExchangeWithOther(request.subjectControl,
                                   BuildControlMessage(AddObserver, request), &reply);
        if (status == kVStatusOK && reply.status == kVStatusOK && reply.level == kReplyLevelV10) {
            // The second reply overwrites the first, so the status, level and ready entry used
            // below are those of the V10 exchange.
            status = ExchangeWithOther(request.subjectControl,
                                       BuildControlMessage(AddObserverV10, request), &reply);
        }
    }
    if (status != kVStatusOK) {
        return status;
    }
    if (reply.status != kVStatusOK) {
        std::cout << "Error ! VObserver" << EntryForm{notifyEntry_} << "::ConnectHandler"
                  << std::endl
                  << "\tAddObserver refused by Subject. VStatus = "
                  << static_cast<uint32_t>(reply.status) << std::endl;
        return kRefusedBySubject;
    }
    const int32_t level = reply.level == kReplyLevelV10 ? LevelV10 : LevelCurrent;
    // The ready entry from the reply becomes the key, while the control entry is kept beside it
    // because a disconnect request names the subject by that one.
    subjects_.push_front(ConnectedSubject{reply.subjectReady, level, request.subjectControl});
    return kVStatusOK;
}

// If the exchange itself fails, the record stays, so a later disconnect request can find it again.
// If the subject answers with an abnormal status, that is printed and the removal continues.
VStatus VObserver::RemoveFromSubject(const ConnectRequest& request, SubjectList::iterator subject) {
    ControlReplyMessage reply = PresetReply();
    VStatus status;
    if (IsSameObject(request)) {
        status = ExchangeWithSelf(request.subjectControl,
                                  BuildControlMessage(RemoveObserverLocal, request), &reply);
    } else if (subject->level == LevelV10 || subject->level == LevelCurrent) {
        // The remove command must match the level at which the subject accepted this observer, as
        // recorded by AddToSubject.
        const int32_t command = subject->level == LevelV10 ? RemoveObserverV10 : RemoveObserver;
        status = ExchangeWithOther(request.subjectControl, BuildControlMessage(command, request),
                                   &reply);
    } else {
        status = kNoSubject;
    }
    if (status != kVStatusOK) {
        return status;
    }
    if (reply.status != kVStatusOK) {
        std::cout << "Error! VObserver" << EntryForm{notifyEntry_} << "::ConnectHandler()"
                  << std::endl
                  << "\tRemoveObserver subject status abnormal." << std::endl
                  << "\tstatus = " << static_cast<uint32_t>(reply.status) << std::endl;
    }
    // The record that the request named goes, with the data filed under its key, whatever the
    // subject answered.
    const ServiceEntry key = subject->key;
    // The key was copied beforehand because erasing destroys the node that `subject` points to,
    // and the data records are still to be removed by that key.
    subjects_.erase(subject);
    dataManager_.RemoveSubject(key);
    shManager_.ClearMemoryID();
    return reply.status;
}

void VObserver::ReportConnectFailure(const char* what, int32_t status) const {
    std::cout << "Error ! VObsever" << EntryForm{notifyEntry_} << "::ConnectHandler()" << std::endl
              << '\t' << what << " sError = " << status << std::endl;
}

// Sends the message through the kernel, then waits on the handle that the send filled in. OK means
// only that a reply arrived; whether the subject agreed is in `reply->status`, which the callers
// check separately.
VStatus VObserver::ExchangeWithOther(const ServiceEntry& control, const ControlMessage& message,
                                     ControlReplyMessage* reply) {
    ReplyHandle handle{{-1, 0}};
    const int32_t sent =
        kernel::SendForReply(control.objectId, static_cast<uint32_t>(control.selector), &message,
                             sizeof message, &handle);
    if (sent != 0) {
        ReportConnectFailure("Sending ControlMessage failed.", sent);
        return kControlNotSent;
    }
    const int32_t received = kernel::WaitForReply(handle, reply, sizeof *reply);
    if (received != 0) {
        ReportConnectFailure("Receive ControlReplyMessage failed.", received);
        return kReplyNotReceived;
    }
    return kVStatusOK;
}

// The loopback counterpart of ExchangeWithOther, with the same two failure statuses, so callers
// treat both alike. This object is still busy with the connect request, so the control entry is
// called directly within LocalSend and the answer is fetched from the slot afterwards.
VStatus VObserver::ExchangeWithSelf(const ServiceEntry& control, const ControlMessage& message,
                                    ControlReplyMessage* reply) {
    ReplySlot* slot = nullptr;
    const VStatus sent = LocalSend(control.selector, &message, sizeof message, &slot);
    if (sent != kVStatusOK) {
        ReportConnectFailure("Sending ControlMessage myself failed.", sent);
        return kControlNotSent;
    }
    const VStatus received = LocalReceiveReply(slot, reply, sizeof *reply, nullptr);
    if (received != kVStatusOK) {
        ReportConnectFailure("Receive ControlReplyMessage from myself failed.", received);
        // With this status an answer exists but did not fit into ControlReplyMessage; the slot is
        // cancelled, as nobody will fetch it again.
        if (received == LoopbackBufferTooSmall) {
            LocalCancel(slot);
        }
        return kReplyNotReceived;
    }
    return kVStatusOK;
}
