// The host's own view of the requests an object sends to the system objects and of their
// replies, and of the kernel's lifecycle events: fixed records of little-endian 32-bit words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "connection_records.h"

namespace host::wire {

static_assert(std::endian::native == std::endian::little, "the records are read as they lie");

// Lifecycle events: Calls from the kernel (object id 0) to selectors 0 to 3; the answer is a
// `ReplyRecord`.
enum LifecycleCode : int32_t { kInitialise = 0, kStart = 1, kStop = 2, kDestroy = 3 };
struct LifecycleEvent {
    int32_t code;
    int32_t wordA;
    int32_t wordB;
    int32_t zero;
};
static_assert(sizeof(LifecycleEvent) == 16);
static_assert(offsetof(LifecycleEvent, wordA) == 4);
static_assert(offsetof(LifecycleEvent, wordB) == 8);
static_assert(offsetof(LifecycleEvent, zero) == 12);

// "VServiceManager": selectors 4 to 7; every answer is a `ReplyRecord`.
inline constexpr int32_t kRegisterServiceType = 9;
struct ServiceRegistrationRequest {
    int32_t type;  // 9
    ServiceEntry entry;
    char name[kNameField];
};
static_assert(sizeof(ServiceRegistrationRequest) == 140);
static_assert(offsetof(ServiceRegistrationRequest, name) == 12);
static_assert(offsetof(ServiceRegistrationRequest, entry) == 4);

inline constexpr int32_t kCleanUpServicesType = 4;
struct ServiceCleanUpRequest {
    int32_t type;  // 4
    int32_t objectId;
};
static_assert(sizeof(ServiceCleanUpRequest) == 8);
static_assert(offsetof(ServiceCleanUpRequest, objectId) == 4);

struct ServiceConnectionRequest {  // Connect and Disconnect
    int32_t type;                  // 0
};
static_assert(sizeof(ServiceConnectionRequest) == 4);

// "VSystemLogger": selector 4; answered with a `ReplyRecord`.
inline constexpr int32_t kLogRecordType = 12;
inline constexpr std::size_t kLogTextField = 244;
struct LogRecord {
    int32_t type;  // 12
    int32_t sender;
    int32_t priority;
    char text[kLogTextField];
};
static_assert(sizeof(LogRecord) == 256);
static_assert(offsetof(LogRecord, text) == 12);
static_assert(offsetof(LogRecord, sender) == 4);
static_assert(offsetof(LogRecord, priority) == 8);

// "VVirtualRobot": open primitive at selector 4, the primitive requests at selector 9; the further
// requests at 5 (a word), 6 to 8 (items) and 10 (a payload) are answered with a `ReplyRecord`.
inline constexpr int32_t kOpenPrimitiveType = 1024;
inline constexpr int32_t kOpenPrimitiveReplyType = 1025;
inline constexpr int32_t kWordRequestType = 1025;
inline constexpr int32_t kItemsRequestType = 1026;
inline constexpr int32_t kPrimitiveType = 1027;
inline constexpr std::size_t kLocatorField = 128;
inline constexpr std::size_t kPayloadField = 192;
inline constexpr int32_t kMaxRequestItems = 8;

struct OpenPrimitiveRequest {
    int32_t type;  // 1024
    char locator[kLocatorField];
};
static_assert(sizeof(OpenPrimitiveRequest) == 132);
static_assert(offsetof(OpenPrimitiveRequest, locator) == 4);

struct OpenPrimitiveReply {
    int32_t type;  // 1025
    int32_t status;
    int32_t primitiveId;
};
static_assert(sizeof(OpenPrimitiveReply) == 12);
static_assert(offsetof(OpenPrimitiveReply, status) == 4);
static_assert(offsetof(OpenPrimitiveReply, primitiveId) == 8);

enum PrimitiveCode : int32_t { kStartServo = 8, kConfigureServo = 11, kReadJointValue = 14 };

// Two words a caller gives to an asynchronous request.
struct RobotPair {
    int32_t first;
    int32_t second;
};
static_assert(sizeof(RobotPair) == 8);
static_assert(offsetof(RobotPair, second) == 4);

// The request and its reply share this layout.
struct PrimitiveMessage {
    int32_t type;    // 1027
    int32_t status;  // 1 in a request
    int32_t code;    // -1 in a reply
    RobotPair pair;
    int32_t requestId;
    int32_t payloadSize;
    int32_t unused;
    uint8_t payload[kPayloadField];
};
static_assert(sizeof(PrimitiveMessage) == 224);
static_assert(offsetof(PrimitiveMessage, payloadSize) == 24);
static_assert(offsetof(PrimitiveMessage, payload) == 32);
static_assert(offsetof(PrimitiveMessage, status) == 4);
static_assert(offsetof(PrimitiveMessage, code) == 8);
static_assert(offsetof(PrimitiveMessage, pair) == 12);
static_assert(offsetof(PrimitiveMessage, requestId) == 20);
static_assert(offsetof(PrimitiveMessage, unused) == 28);

struct ServoParameters {  // the payload of code 11; codes 8 and 14 carry the id alone
    int32_t id;           // of the primitive
    uint16_t parameter[6];
};
static_assert(sizeof(ServoParameters) == 16);
static_assert(offsetof(ServoParameters, parameter) == 4);

struct JointValue {  // the reply payload of code 14
    int32_t value;   // joint angle in micro-radians
    int32_t further[3];
};
static_assert(sizeof(JointValue) == 16);
static_assert(offsetof(JointValue, further) == 4);

struct RobotWordRequest {
    int32_t type;  // 1025
    int32_t one;
    int32_t word;
};
static_assert(sizeof(RobotWordRequest) == 12);
static_assert(offsetof(RobotWordRequest, one) == 4);
static_assert(offsetof(RobotWordRequest, word) == 8);

struct RobotItem {
    int32_t word[4];
};
static_assert(sizeof(RobotItem) == 16);

struct RobotItemsMessage {
    int32_t type;  // 1026
    RobotPair pair;
    int32_t requestId;
    int32_t count;  // at most 8
    RobotItem items[kMaxRequestItems];
};
static_assert(sizeof(RobotItemsMessage) == 148);
static_assert(offsetof(RobotItemsMessage, items) == 20);
static_assert(offsetof(RobotItemsMessage, pair) == 4);
static_assert(offsetof(RobotItemsMessage, requestId) == 12);
static_assert(offsetof(RobotItemsMessage, count) == 16);

}  // namespace host::wire
