/*
 * Answers requests to the robot: it opens joints by locator, starts and configures servos, reads
 * joint angles, and acknowledges the other request kinds once their layout is checked. Receive
 * picks the handler by the record kind in the selector's table row, and a kind it doesn't handle
 * itself goes to the attached effector. A client gets a primitive id from Open and puts it in the
 * payload of later primitive requests. Joint state lives in joints_, which changes only after a
 * request has passed its checks.
 */
#include "virtual_robot.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "kernel/kernel.h"
#include "wire/decode.h"
#include "wire/system_object_records.h"

namespace host::sysobjects {
namespace {

// How many payload bytes each primitive code needs: the primitive id, and for the servo
// parameters six 16-bit values behind it.
std::size_t PayloadNeeded(int32_t code) {
    // For a servo configuration that is 4 + 6 * 2 = 16 bytes; for the other codes it is the 4-byte
    // id alone.
    return code == wire::kConfigureServo ? sizeof(wire::ServoParameters) : sizeof(int32_t);
}

// The answer to a primitive request as it starts out: no code, no pair, no payload.
wire::PrimitiveMessage PrimitiveReply(int32_t status) {
    wire::PrimitiveMessage reply{};
    reply.type = wire::kPrimitiveType;
    reply.status = status;
    // Refusals go out with these -1 values; an accepted request has its code put back by the
    // caller.
    reply.code = -1;
    reply.pair = {-1, -1};
    return reply;
}

// What a refused servo request was for, so that its line says which servo is left off or
// unconfigured: "servo start of joint j3 (PRM:/r2/c1-Joint2:21): ", or "servo start: " when the
// request names no joint. Other requests need no heading.
std::string ServoRequestText(int32_t code, std::optional<std::size_t> joint) {
    // The code is tested before the joint, so a request that couldn't be decoded, passed in as
    // code -1, gets no heading.
    if (code != wire::kStartServo && code != wire::kConfigureServo) {
        return "";
    }
    const std::string text = code == wire::kStartServo ? "servo start" : "servo configuration";
    if (!joint) {
        return text + ": ";
    }
    return text + " of joint j" + std::to_string(*joint) + " (" +
           std::string(JointBank::kLocators[*joint]) + "): ";
}

}  // namespace

// True only while an effector is attached and has the selector itself, so the answer for the same
// selector changes once the effector is plugged in.
bool VirtualRobot::IsEffectorSelector(uint32_t selector) const {
    const wire::SystemEntry* entry = EntryOf(selector);
    return entry != nullptr && entry->request == wire::Record::ConnectionMessage &&
           effector_ != nullptr && effector_->HasEntry(selector);
}

// Rows of the connection kind count only when the effector can take them. Receive relies on this
// when it forwards to effector_ without a null check.
bool VirtualRobot::HasEntry(uint32_t selector) const {
    const wire::SystemEntry* entry = EntryOf(selector);
    return entry != nullptr &&
           (entry->request != wire::Record::ConnectionMessage || IsEffectorSelector(selector));
}

void VirtualRobot::Receive(const Delivery& delivery) {
    // The row is used unchecked, so the selector must be one that HasEntry accepts.
    switch (EntryOf(delivery.selector)->request) {
        case wire::Record::OpenPrimitive:
            Open(delivery);
            break;
        case wire::Record::RobotWord:
            Word(delivery);
            break;
        case wire::Record::Primitive:
            Primitive(delivery);
            break;
        case wire::Record::RobotPayload:
            Payload(delivery);
            break;
        case wire::Record::RobotItems:
            Items(delivery);
            break;
        default:  // the effector's
            effector_->Receive(delivery);
            break;
    }
}

void VirtualRobot::ReceiveReply(const ReplyDelivery& reply) {
    // Replies are passed on because the effector sends its own requests under the robot's id;
    // without an effector they are dropped.
    if (effector_ != nullptr) {
        effector_->ReceiveReply(reply);
    }
}

void VirtualRobot::Open(const Delivery& delivery) {
    // A refused open is answered in the open reply's own layout, with -1 as the primitive id, not
    // with the two-word status record.
    const auto refuse = [&](int32_t status, const std::string& why) {
        LogRefusal(delivery, status, why);
        const wire::OpenPrimitiveReply reply{wire::kOpenPrimitiveReplyType, status, -1};
        Reply(delivery, &reply, sizeof reply);
    };
    const auto request = wire::Decode<wire::OpenPrimitiveRequest>(delivery.bytes, delivery.size);
    // Empty also when the request didn't decode, so the test below covers both cases before the
    // locator is used.
    const auto locator = request ? wire::NameIn(request->locator) : std::nullopt;
    if (!request || request->type != wire::kOpenPrimitiveType || !locator) {
        refuse(kMalformedRequest, "not a 132-byte open request with a NUL-terminated locator");
        return;
    }
    const auto index = joints_.IndexOfLocator(*locator);
    if (!index) {
        refuse(kUnknownLocator, "no joint \"" + std::string(*locator) + "\"");
        return;
    }
    const wire::OpenPrimitiveReply reply{wire::kOpenPrimitiveReplyType, 0,
                                         JointBank::PrimitiveIdOf(*index)};
    Reply(delivery, &reply, sizeof reply);
}

void VirtualRobot::Primitive(const Delivery& delivery) {
    const auto request = wire::Decode<wire::PrimitiveMessage>(delivery.bytes, delivery.size);
    const int32_t code = request ? request->code : -1;
    const int32_t payloadSize = request ? request->payloadSize : 0;
    // The primitive id is read wherever the payload holds one, so that a refused servo request
    // names its joint.
    const bool holdsId = request && payloadSize >= static_cast<int32_t>(sizeof(int32_t)) &&
                         payloadSize <= static_cast<int32_t>(wire::kPayloadField);
    // Reads the whole parameter record even when the payload declares only 4 bytes. Until the size
    // check has passed, only the id in it may be used.
    const auto target =
        holdsId ? std::optional(wire::Read<wire::ServoParameters>(request->payload)) : std::nullopt;
    // Looked up ahead of the checks for the log's sake: a servo configuration with a payload of 4
    // bytes is refused as too short for 16, yet its line names the joint.
    const auto index = target ? JointBank::IndexOfPrimitive(target->id) : std::nullopt;
    // Refusals keep the primitive reply's layout, with the status in its second word.
    const auto refuse = [&](int32_t status, const std::string& why) {
        LogRefusal(delivery, status, ServoRequestText(code, index) + why);
        const wire::PrimitiveMessage reply = PrimitiveReply(status);
        Reply(delivery, &reply, sizeof reply);
    };
    if (!request || request->type != wire::kPrimitiveType) {
        refuse(kMalformedRequest, "not a 224-byte primitive request");
        return;
    }
    if (code != wire::kStartServo && code != wire::kConfigureServo &&
        code != wire::kReadJointValue) {
        refuse(kUnknownCode, "unknown request code " + std::to_string(code));
        return;
    }
    // Past this check the payload holds at least an id and fits its field, so target is set and
    // may be dereferenced below.
    if (payloadSize < static_cast<int32_t>(PayloadNeeded(code)) ||
        payloadSize > static_cast<int32_t>(wire::kPayloadField)) {
        refuse(kMalformedRequest, "payload of " + std::to_string(payloadSize) + " bytes for code " +
                                      std::to_string(code));
        return;
    }
    // Checked after the size, so a short payload is reported as malformed and not as an unknown
    // id.
    if (!index) {
        refuse(kUnknownPrimitive, "unknown primitive id " + std::to_string(target->id));
        return;
    }
    Joint& joint = joints_[*index];
    // Starts with status 0 and an empty payload; only a joint reading fills the payload in.
    wire::PrimitiveMessage reply = PrimitiveReply(0);
    reply.code = code;
    if (code == wire::kStartServo) {
        joint.servoOn = true;
    } else if (code == wire::kConfigureServo) {
        // Stores the six values for the joint and leaves servoOn as it was, so configuring doesn't
        // start the servo.
        std::copy(std::begin(target->parameter), std::end(target->parameter),
                  joint.servoParameters.begin());
    } else {
        // The reply's payload size is that of the whole reading record, not of the angle alone.
        const wire::JointValue reading{joint.angle, {}};
        std::memcpy(reply.payload, &reading, sizeof reading);
        reply.payloadSize = sizeof reading;
    }
    Reply(delivery, &reply, sizeof reply);
}

void VirtualRobot::Word(const Delivery& delivery) {
    const auto request = wire::Decode<wire::RobotWordRequest>(delivery.bytes, delivery.size);
    if (!request || request->type != wire::kWordRequestType) {
        Refuse(delivery, kMalformedRequest, "not a 12-byte request");
        return;
    }
    // A well-formed word request is only acknowledged; no joint changes.
    ReplyStatus(delivery, 0);
}

void VirtualRobot::Items(const Delivery& delivery) {
    const auto request = wire::Decode<wire::RobotItemsMessage>(delivery.bytes, delivery.size);
    // The count is held between 0 and the limit, so 0 items is accepted and a negative count is
    // refused. The items themselves aren't looked at.
    if (!request || request->type != wire::kItemsRequestType || request->count < 0 ||
        request->count > wire::kMaxRequestItems) {
        Refuse(delivery, kMalformedRequest, "not a 148-byte request of at most 8 items");
        return;
    }
    ReplyStatus(delivery, 0);
}

void VirtualRobot::Payload(const Delivery& delivery) {
    const auto request = wire::Decode<wire::PrimitiveMessage>(delivery.bytes, delivery.size);
    // Shares the primitive message's layout but checks neither code nor id, and a payload size of
    // 0 is accepted. Refusals here use the short status record, unlike those of Primitive.
    if (!request || request->type != wire::kPrimitiveType || request->payloadSize < 0 ||
        request->payloadSize > static_cast<int32_t>(wire::kPayloadField)) {
        Refuse(delivery, kMalformedRequest, "not a 224-byte request with at most 192 bytes");
        return;
    }
    ReplyStatus(delivery, 0);
}

}  // namespace host::sysobjects
