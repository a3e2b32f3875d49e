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
struct RegisterServiceRequest {
    int32_t type;  // 9
    ServiceEntry entry;
    char name[kNameField];
};
static_assert(sizeof(RegisterServiceRequest) == 140);
static_assert(offsetof(RegisterServiceRequest, name) == 12);
static_assert(offsetof(RegisterServiceRequest, entry) == 4);

inline constexpr int32_t kCleanUpServicesType = 4;
struct CleanUpServicesRequest {
    int32_t type;  // 4
    int32_t objectId;
};
static_assert(sizeof(CleanUpServicesRequest) == 8);
static_assert(offsetof(CleanUpServicesRequest, objectId) == 4);

struct ServiceConnectionRequest {  // Connect and Disconnect
    int32_t zero;
};
static_assert(sizeof(ServiceConnectionRequest) == 4);

// "VSystemLogger": selector 4; answered with a `ReplyRecord`.
inline constexpr int32_t kLogRecordType = 12;
inline constexpr std::size_t kLogTextField = 244;
struct LogRecord {
    int32_t type;  // 12
    int32_t senderId;
    int32_t priority;
    char text[kLogTextField];
};
static_assert(sizeof(LogRecord) == 256);
static_assert(offsetof(LogRecord, text) == 12);
static_assert(offsetof(LogRecord, senderId) == 4);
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

// The request and its reply share this layout.
struct PrimitiveRecord {
    int32_t type;    // 1027
    int32_t status;  // 1 in a request
    int32_t code;    // -1 in a reply
    int32_t pair[2];
    int32_t requestId;
    int32_t payloadSize;
    int32_t unused;
    uint8_t payload[kPayloadField];
};
static_assert(sizeof(PrimitiveRecord) == 224);
static_assert(offsetof(PrimitiveRecord, payloadSize) == 24);
static_assert(offsetof(PrimitiveRecord, payload) == 32);
static_assert(offsetof(PrimitiveRecord, status) == 4);
static_assert(offsetof(PrimitiveRecord, code) == 8);
static_assert(offsetof(PrimitiveRecord, pair) == 12);
static_assert(offsetof(PrimitiveRecord, requestId) == 20);
static_assert(offsetof(PrimitiveRecord, unused) == 28);

struct ServoGainsPayload {  // code 11
    int32_t primitiveId;
    uint16_t gains[6];
};
static_assert(sizeof(ServoGainsPayload) == 16);
static_assert(offsetof(ServoGainsPayload, gains) == 4);

struct JointValue {  // the reply payload of code 14
    int32_t angle;   // micro-radians
    int32_t more[3];
};
static_assert(sizeof(JointValue) == 16);
static_assert(offsetof(JointValue, more) == 4);

struct WordRequest {
    int32_t type;  // 1025
    int32_t one;
    int32_t word;
};
static_assert(sizeof(WordRequest) == 12);
static_assert(offsetof(WordRequest, one) == 4);
static_assert(offsetof(WordRequest, word) == 8);

struct RequestItem {
    int32_t words[4];
};
struct ItemsRequest {
    int32_t type;  // 1026
    int32_t pair[2];
    int32_t requestId;
    int32_t count;  // at most 8
    RequestItem items[kMaxRequestItems];
};
static_assert(sizeof(ItemsRequest) == 148);
static_assert(offsetof(ItemsRequest, items) == 20);
static_assert(offsetof(ItemsRequest, pair) == 4);
static_assert(offsetof(ItemsRequest, requestId) == 12);
static_assert(offsetof(ItemsRequest, count) == 16);

}  // namespace host::wire
