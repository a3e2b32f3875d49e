// The host kernel's own statuses. Callers on the object side print them as "sError" or map them
// to their own statuses; every one is also explained by a line in the host's log.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

using ObjectId = int32_t;
inline constexpr ObjectId kKernelObjectId = 0;  // the kernel itself, as sender of lifecycle events
inline constexpr ObjectId kNoObject = -1;       // no object id, as from a refused load

enum KernelStatus : int32_t {
    kKernelOk = 0,
    kUnknownObject = -2,
    kUnknownSelector = -3,
    kMessageTooLarge = -4,
    kNothingToReply = -5,
    kCallToSelf = -6,
    kTargetBusy = -7,
    kNoAnswer = -8,
    kNoSuchRegion = -9,
    kNotPermitted = -10,
    kOutOfMemory = -11,
    kBadArgument = -12,
    kNameNotFound = -13,
    kTargetAborted = -14,
    kWaitFailed = -15,
    kQueueFull = -16,  // the delivery FIFO holds kMaxPendingDeliveries messages already
    // Between the kernel and an object in a process of its own only, never an object's status:
    // its reply wait goes on from the kernel's loop, which resumes the entry once it can end.
    kWaitSuspended = -17,
};

// The selectors of the lifecycle events the kernel calls a loaded object with.
enum class LifecycleCode : uint32_t { Init = 0, Start = 1, Stop = 2, Destroy = 3 };

inline constexpr std::size_t kMaxMessageSize = 64 * 1024;
// Messages queued and not yet delivered, at most: a peer sending in a loop gets kQueueFull instead
// of growing the kernel without bound. Answers to requests in flight are always queued.
inline constexpr std::size_t kMaxPendingDeliveries = 4096;
// Entries get their message in a buffer at least this long, zero-filled behind the bytes sent.
inline constexpr std::size_t kMinDeliveryBuffer = 256;

}  // namespace host
