#include "virtual_robot.h"

#include <cstring>

#include "kernel/kernel.h"
#include "request_fields.h"

namespace host::sysobjects {
namespace {

constexpr int32_t kOpenType = 1024;
constexpr int32_t kOpenReplyType = 1025;
constexpr int32_t kWordType = 1025;
constexpr int32_t kItemsType = 1026;
constexpr int32_t kPrimitiveType = 1027;
constexpr std::size_t kOpenSize = 132;
constexpr std::size_t kLocatorOffset = 4;
constexpr std::size_t kLocatorField = 128;
constexpr std::size_t kPrimitiveSize = 224;
constexpr std::size_t kPayloadOffset = 32;
constexpr std::size_t kPayloadField = 192;
constexpr std::size_t kWordSize = 12;
constexpr std::size_t kItemsSize = 148;
constexpr int32_t kMaxItems = 8;

constexpr int32_t kStartServo = 8;
constexpr int32_t kConfigureServo = 11;
constexpr int32_t kReadJoint = 14;

struct OpenReply {
    int32_t type;
    int32_t status;
    int32_t primitiveId;
};
static_assert(sizeof(OpenReply) == 12);

struct PrimitiveReply {
    int32_t type = kPrimitiveType;
    int32_t status = 0;
    int32_t code = -1;
    int32_t pair[2] = {-1, -1};
    int32_t requestId = 0;
    int32_t payloadSize = 0;
    int32_t unused = 0;
    uint8_t payload[kPayloadField] = {};
};
static_assert(sizeof(PrimitiveReply) == kPrimitiveSize);

// How many payload bytes each primitive code needs: the primitive id, and for the servo
// parameters six 16-bit values behind it.
std::size_t PayloadNeeded(int32_t code) {
    return code == kConfigureServo ? 16 : 4;
}

}  // namespace

bool VirtualRobot::IsEffectorSelector(uint32_t selector) const {
    // The joint requests stay the robot's whatever entries the effector has.
    return selector >= kFirstEffectorSelector && effector_ != nullptr &&
           effector_->HasEntry(selector);
}

bool VirtualRobot::HasEntry(uint32_t selector) const {
    return (selector >= kOpenSelector && selector <= kPayloadSelector) ||
           IsEffectorSelector(selector);
}

void VirtualRobot::Receive(const Delivery& delivery) {
    if (IsEffectorSelector(delivery.selector)) {
        effector_->Receive(delivery);
        return;
    }
    switch (delivery.selector) {
        case kOpenSelector:
            Open(delivery);
            break;
        case kWordSelector:
            Word(delivery);
            break;
        case kPrimitiveSelector:
            Primitive(delivery);
            break;
        case kPayloadSelector:
            Payload(delivery);
            break;
        default:
            Items(delivery);
            break;
    }
}

void VirtualRobot::ReceiveReply(const ReplyDelivery& reply) {
    if (effector_ != nullptr) {
        effector_->ReceiveReply(reply);
    }
}

void VirtualRobot::Open(const Delivery& delivery) {
    const auto refuse = [&](int32_t status, const std::string& why) {
        LogRefusal(delivery, status, why);
        const OpenReply reply{kOpenReplyType, status, -1};
        Reply(delivery, &reply, sizeof reply);
    };
    const auto locator = NameAt(delivery.bytes, delivery.size, kLocatorOffset, kLocatorField);
    if (delivery.size != kOpenSize || WordAt(delivery.bytes, 0) != kOpenType || !locator) {
        refuse(kMalformedRequest, "not a 132-byte open request with a NUL-terminated locator");
        return;
    }
    const auto index = joints_.IndexOfLocator(*locator);
    if (!index) {
        refuse(kUnknownLocator, "no joint \"" + std::string(*locator) + "\"");
        return;
    }
    const OpenReply reply{kOpenReplyType, 0, JointBank::PrimitiveIdOf(*index)};
    Reply(delivery, &reply, sizeof reply);
}

void VirtualRobot::Primitive(const Delivery& delivery) {
    // Refusals keep the primitive reply's layout, with the status in its second word.
    const auto refuse = [&](int32_t status, const std::string& why) {
        LogRefusal(delivery, status, why);
        PrimitiveReply reply;
        reply.status = status;
        Reply(delivery, &reply, sizeof reply);
    };
    if (delivery.size != kPrimitiveSize || WordAt(delivery.bytes, 0) != kPrimitiveType) {
        refuse(kMalformedRequest, "not a 224-byte primitive request");
        return;
    }
    const int32_t code = WordAt(delivery.bytes, 8);
    const int32_t payloadSize = WordAt(delivery.bytes, 24);
    if (code != kStartServo && code != kConfigureServo && code != kReadJoint) {
        refuse(kUnknownCode, "unknown request code " + std::to_string(code));
        return;
    }
    if (payloadSize < static_cast<int32_t>(PayloadNeeded(code)) ||
        payloadSize > static_cast<int32_t>(kPayloadField)) {
        refuse(kMalformedRequest, "payload of " + std::to_string(payloadSize) + " bytes for code " +
                                      std::to_string(code));
        return;
    }
    const uint8_t* payload = delivery.bytes.data() + kPayloadOffset;
    const int32_t primitiveId = WordAt(delivery.bytes, kPayloadOffset);
    const auto index = JointBank::IndexOfPrimitive(primitiveId);
    if (!index) {
        refuse(kUnknownPrimitive, "unknown primitive id " + std::to_string(primitiveId));
        return;
    }
    Joint& joint = joints_[*index];
    PrimitiveReply reply;
    reply.code = code;
    if (code == kStartServo) {
        joint.servoOn = true;
    } else if (code == kConfigureServo) {
        std::memcpy(joint.servoParameters.data(), payload + 4, sizeof joint.servoParameters);
    } else {
        const int32_t reading[4] = {joint.angle, 0, 0, 0};
        std::memcpy(reply.payload, reading, sizeof reading);
        reply.payloadSize = sizeof reading;
    }
    Reply(delivery, &reply, sizeof reply);
}

void VirtualRobot::Word(const Delivery& delivery) {
    if (delivery.size != kWordSize || WordAt(delivery.bytes, 0) != kWordType) {
        Refuse(delivery, kMalformedRequest, "not a 12-byte request");
        return;
    }
    ReplyStatus(delivery, 0);
}

void VirtualRobot::Items(const Delivery& delivery) {
    const int32_t count = WordAt(delivery.bytes, 16);
    if (delivery.size != kItemsSize || WordAt(delivery.bytes, 0) != kItemsType || count < 0 ||
        count > kMaxItems) {
        Refuse(delivery, kMalformedRequest, "not a 148-byte request of at most 8 items");
        return;
    }
    ReplyStatus(delivery, 0);
}

void VirtualRobot::Payload(const Delivery& delivery) {
    const int32_t payloadSize = WordAt(delivery.bytes, 24);
    if (delivery.size != kPrimitiveSize || WordAt(delivery.bytes, 0) != kPrimitiveType ||
        payloadSize < 0 || payloadSize > static_cast<int32_t>(kPayloadField)) {
        Refuse(delivery, kMalformedRequest, "not a 224-byte request with at most 192 bytes");
        return;
    }
    ReplyStatus(delivery, 0);
}

}  // namespace host::sysobjects
