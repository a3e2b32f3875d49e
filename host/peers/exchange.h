// A request that waits for its answer, as a built-in peer makes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/kernel.h"
#include "wire/connection_records.h"

namespace host::peers {

// Sends `message` to `target` with SendForReply and waits for the answer into `reply`; the
// kernel's status of whichever step failed, else 0.
inline int32_t Exchange(Kernel& kernel, ObjectId self, const wire::ServiceEntry& target,
                        const void* message, std::size_t size, void* reply, std::size_t replySize) {
    ReplyHandle handle{{-1, 0}};
    const int32_t sent = kernel.SendForReply(
        self, target.objectId, static_cast<uint32_t>(target.selector), message, size, &handle);
    return sent != kKernelOk ? sent : kernel.WaitForReply(self, handle, reply, replySize, nullptr);
}

}  // namespace host::peers
