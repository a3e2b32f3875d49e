/*
 * Turns calls into fixed-size messages for one kernel object. OpenPrimitive, CallPrimitive and
 * CallWord use kernel::Call and return the status found in the reply. SendItems and SendPayload
 * share SendWithRequestID, which uses kernel::Send and hands the caller a request id instead of a
 * reply. Each of these five requests starts with EnsureFound and stops there on a non-zero status,
 * so objectId_ is settled before a message is built.
 */
#include "virtual_robot_proxy.h"

#include <algorithm>
#include <cstring>

#include "request_id_pool.h"
#include "runtime/first_use.h"
#include "runtime/kernel_services.h"
#include "runtime/program.h"
#include "runtime/reply_record.h"
#include "runtime/static_instance.h"

namespace {

StaticInstance<VVirtualRobotProxy> proxyInstance;

}  // namespace

VVirtualRobotProxy& virtualRobotProxy() {
    return BuiltOnFirstUse<proxyInstance>();
}

VStatus VVirtualRobotProxy::FindSystemObject() {
    return LookUp("VVirtualRobot", objectId_, kNotFound);
}

VStatus VVirtualRobotProxy::OpenPrimitive(const char* locator, int32_t* id) {
    if (const VStatus status = EnsureFound(objectId_)) {
        return status;
    }
    OpenPrimitiveRequest request;
    // From here on a failure writes -1 to `*id`; the return above leaves it as the caller had it.
    // The null test comes first, so no name is copied when there is nowhere to put the result.
    if (id == nullptr || !CopyNameField(request.locator, locator)) {
        if (id != nullptr) {
            *id = -1;
        }
        return kVStatusBadArgument;
    }
    OpenPrimitiveReply reply;
    if (kernel::Call(objectId_, kOpenPrimitiveSelector, &request, sizeof request, &reply,
                     sizeof reply) != 0) {
        *id = -1;
        return kVStatusNotDelivered;
    }
    // The reply is preset to status 1, so one that was never filled in counts as a failure, not as
    // primitive 0.
    if (reply.status != 0) {
        *id = -1;
        return reply.status;
    }
    *id = reply.primitiveId;
    return kVStatusOK;
}

VStatus VVirtualRobotProxy::CallPrimitive(int32_t code, const void* data, std::size_t size,
                                          void* replyData, std::size_t replySize) {
    if (const VStatus status = EnsureFound(objectId_)) {
        return status;
    }
    if (size > PrimitiveMessage::kPayloadSize || (data == nullptr && size > 0)) {
        return kVStatusBadArgument;
    }
    // All 224 bytes are sent whatever `size` is. With 16 bytes of data, the other 176 payload
    // bytes stay zero.
    PrimitiveMessage request;
    request.code = code;
    request.payloadSize = static_cast<int32_t>(size);
    if (size > 0) {
        std::memcpy(request.payload, data, size);
    }
    PrimitiveMessage reply;
    if (kernel::Call(objectId_, kCallPrimitiveSelector, &request, sizeof request, &reply,
                     sizeof reply) != 0) {
        return kVStatusNotDelivered;
    }
    // Copied before the status is looked at, so the caller gets the payload even when the status
    // is non-zero. A `replySize` of 300 copies 192 bytes and leaves the last 108 untouched.
    if (replyData != nullptr && replySize != 0) {
        std::memcpy(replyData, reply.payload, std::min(replySize, PrimitiveMessage::kPayloadSize));
    }
    return reply.status;
}

VStatus VVirtualRobotProxy::CallWord(int32_t word) {
    if (const VStatus status = EnsureFound(objectId_)) {
        return status;
    }
    RobotWordRequest request;
    request.word = word;
    ReplyRecord reply;
    if (kernel::Call(objectId_, kRobotWordSelector, &request, sizeof request, &reply,
                     sizeof reply) != 0) {
        return kVStatusNotDelivered;
    }
    return reply.status;
}

VStatus VVirtualRobotProxy::SendItems(uint32_t selector, const VRobotPair& pair,
                                      const VRobotItem* items, int32_t count, int32_t* requestId) {
    if (const VStatus status = EnsureFound(objectId_)) {
        return status;
    }
    // The upper bound on `count` keeps the copy below inside the message's 8 slots. A null `items`
    // passes only with a count of 0.
    if (selector < kRobotItemsFirstSelector || selector > kRobotItemsLastSelector || count < 0 ||
        count > RobotItemsMessage::kMaxItems || (items == nullptr && count > 0) ||
        requestId == nullptr) {
        return kVStatusBadArgument;
    }
    RobotItemsMessage message;
    message.pair = pair;
    message.count = count;
    // Slots past `count` keep their preset of 1, 0, 0, 0: with a count of 3, slots 3 to 7 are sent
    // that way.
    std::copy(items, items + count, message.items);
    return SendWithRequestID(selector, &message, sizeof message, message.requestId, requestId);
}

VStatus VVirtualRobotProxy::SendPayload(int32_t code, const VRobotPair& pair, const void* data,
                                        std::size_t size, int32_t* requestId) {
    if (const VStatus status = EnsureFound(objectId_)) {
        return status;
    }
    if (size > PrimitiveMessage::kPayloadSize || (data == nullptr && size > 0) ||
        requestId == nullptr) {
        return kVStatusBadArgument;
    }
    PrimitiveMessage message;
    message.code = code;
    message.pair = pair;
    message.payloadSize = static_cast<int32_t>(size);
    if (size > 0) {
        std::memcpy(message.payload, data, size);
    }
    return SendWithRequestID(kRobotPayloadSelector, &message, sizeof message, message.requestId,
                             requestId);
}

VStatus VVirtualRobotProxy::SendWithRequestID(uint32_t selector, const void* message,
                                              std::size_t size, int32_t& idField,
                                              int32_t* requestId) {
    // A pool that is not live is treated like one with no id to give, and nothing is sent.
    const int32_t id = requestIDPool.IsLive() ? requestIDPool->TakeID() : RequestIDPool::kNoID;
    if (id == RequestIDPool::kNoID) {
        *requestId = RequestIDPool::kNoID;
        return kNoRequestID;
    }
    // `idField` lies inside `message`, so it has to be written before Send is given the bytes.
    idField = id;
    if (kernel::Send(objectId_, selector, message, size) != 0) {
        // Without this a failed send would keep its id taken. After a successful send the id stays
        // taken when this method returns.
        requestIDPool->GiveBackID(id);
        *requestId = 0;
        return kVStatusNotDelivered;
    }
    *requestId = id;
    return kVStatusOK;
}
