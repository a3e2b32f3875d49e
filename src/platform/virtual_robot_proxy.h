// The proxy to "VVirtualRobot", through which every joint and effector request travels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system_object_proxy.h"

struct OpenPrimitiveRequest {
    static constexpr int32_t kType = 1024;
    int32_t type = kType;
    char locator[kNameFieldSize] = {};
};
static_assert(sizeof(OpenPrimitiveRequest) == 132);
static_assert(offsetof(OpenPrimitiveRequest, locator) == 4);

struct OpenPrimitiveReply {
    static constexpr int32_t kType = 1025;
    int32_t type = kType;
    int32_t status = 1;
    int32_t primitiveId = 0;
};
static_assert(sizeof(OpenPrimitiveReply) == 12);
static_assert(offsetof(OpenPrimitiveReply, status) == 4);
static_assert(offsetof(OpenPrimitiveReply, primitiveId) == 8);

// Two words a caller gives to an asynchronous request.
struct VRobotPair {
    int32_t first = -1;
    int32_t second = -1;
};
static_assert(sizeof(VRobotPair) == 8);
static_assert(offsetof(VRobotPair, second) == 4);

// The primitive request and its reply, and the payload message sent to selector 10. As built here
// it is the reply's preset; requests overwrite the words they carry.
struct PrimitiveMessage {
    static constexpr int32_t kType = 1027;
    static constexpr std::size_t kPayloadSize = 192;
    int32_t type = kType;
    int32_t status = 1;  // 1 in a request
    int32_t code = -1;
    VRobotPair pair;
    int32_t requestId = 0;
    int32_t payloadSize = 0;
    int32_t unused = 0;
    uint8_t payload[kPayloadSize] = {};
};
static_assert(sizeof(PrimitiveMessage) == 224);
static_assert(offsetof(PrimitiveMessage, requestId) == 20);
static_assert(offsetof(PrimitiveMessage, payload) == 32);
static_assert(offsetof(PrimitiveMessage, status) == 4);
static_assert(offsetof(PrimitiveMessage, code) == 8);
static_assert(offsetof(PrimitiveMessage, pair) == 12);
static_assert(offsetof(PrimitiveMessage, payloadSize) == 24);
static_assert(offsetof(PrimitiveMessage, unused) == 28);

struct RobotWordRequest {
    static constexpr int32_t kType = 1025;
    int32_t type = kType;
    int32_t one = 1;
    int32_t word = 0;
};
static_assert(sizeof(RobotWordRequest) == 12);
static_assert(offsetof(RobotWordRequest, one) == 4);
static_assert(offsetof(RobotWordRequest, word) == 8);

struct VRobotItem {
    int32_t word[4] = {1, 0, 0, 0};
};
static_assert(sizeof(VRobotItem) == 16);

struct RobotItemsMessage {
    static constexpr int32_t kType = 1026;
    static constexpr int32_t kMaxItems = 8;
    int32_t type = kType;
    VRobotPair pair;
    int32_t requestId = 0;
    int32_t count = 0;
    VRobotItem items[kMaxItems];
};
static_assert(sizeof(RobotItemsMessage) == 148);
static_assert(offsetof(RobotItemsMessage, items) == 20);
static_assert(offsetof(RobotItemsMessage, pair) == 4);
static_assert(offsetof(RobotItemsMessage, requestId) == 12);
static_assert(offsetof(RobotItemsMessage, count) == 16);

enum VirtualRobotSelector : uint32_t {
    kOpenPrimitiveSelector = 4,
    kRobotWordSelector = 5,
    kRobotItemsFirstSelector = 6,
    kRobotItemsLastSelector = 8,
    kCallPrimitiveSelector = 9,
    kRobotPayloadSelector = 10,
};

class VVirtualRobotProxy : public VSystemObjectProxy {
  public:
    static constexpr VStatus kNotFound = 6;
    static constexpr VStatus kNoRequestID = 10;

    VStatus FindSystemObject() override;

    // A missing locator, one of 128 characters or more, or a missing `id` gives 4, nothing sent,
    // and id -1 (when there is an id to write).
    VStatus OpenPrimitive(const char* locator, int32_t* id);
    // `size` may be at most 192; at most 192 bytes of the reply's payload are copied.
    VStatus CallPrimitive(int32_t code, const void* data, std::size_t size, void* replyData,
                          std::size_t replySize);

    // Call to selector 5 with one word; the reply's status, 2 when not delivered.
    VStatus CallWord(int32_t word);
    // Send to selector 6, 7 or 8 with up to 8 items; the request id taken for it in `requestId`.
    VStatus SendItems(uint32_t selector, const VRobotPair& pair, const VRobotItem* items,
                      int32_t count, int32_t* requestId);
    // Send to selector 10 with a code and up to 192 bytes of payload.
    VStatus SendPayload(int32_t code, const VRobotPair& pair, const void* data, std::size_t size,
                        int32_t* requestId);

    int32_t ObjectId() const { return objectId_; }

  private:
    // Takes a request id into `idField`, sends, and gives the id back when the send fails.
    VStatus SendWithRequestID(uint32_t selector, const void* message, std::size_t size,
                              int32_t& idField, int32_t* requestId);

    int32_t objectId_ = -1;
};

// The one instance, built on first use and gone at program end.
VVirtualRobotProxy& virtualRobotProxy();
