/*
 * Routes request codes 1 to 6 into one handler, which takes the next scripted reply for the code
 * or builds a successful one. The first Open attaches the client's transfer buffer, which later
 * Reads fill and Writes are copied from. The reply is sent last, after the buffer work is done.
 */
#include "scripted_manager.h"

#include <algorithm>
#include <cstring>

#include "wire/connection_records.h"
#include "wire/fs_records.h"

namespace {

std::vector<uint8_t> Bytes(const std::vector<int32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * sizeof(int32_t));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!words.empty()) {
        std::memcpy(bytes.data(), words.data(), bytes.size());
    }
    return bytes;
}

// What a sound manager answers to a request of `code` that asked for `asked` bytes.
std::vector<int32_t> Success(uint32_t code, int32_t asked) {
    switch (code) {
        case 2:
            return {0};
        case 3:
        case 4:
            return {0, asked};
        case 5:
            return {0, 0, 0, 0};
        default:
            return {0, 0};
    }
}

}  // namespace

ScriptedManager::ScriptedManager(host::Kernel& kernel)
    : kernel_(kernel), id_(kernel.AddBuiltin("FileSystemManager", object_)) {
    for (uint32_t code = 1; code <= 6; ++code) {
        // The entries capture this object's address, so it must stay in place while requests can
        // arrive.
        object_.SetEntry(code, [this](const host::Delivery& delivery) { Answer(delivery); });
    }
}

void ScriptedManager::Then(uint32_t code, const std::vector<int32_t>& words) {
    ThenBytes(code, Bytes(words));
}

void ScriptedManager::Answer(const host::Delivery& delivery) {
    const uint32_t code = delivery.selector;
    // Only a Read or a Write asks for a count; the script answers any request, well formed or not.
    const int32_t asked =
        static_cast<int32_t>(host::wire::Read<host::fs::TransferRequest>(delivery.bytes).count);
    std::optional<std::vector<uint8_t>> reply;
    if (auto& queued = script_[code]; !queued.empty()) {
        reply = std::move(queued.front());
        queued.pop_front();
    } else {
        reply = Bytes(Success(code, asked));
    }
    // Attaching happens once and does not depend on the reply, so it takes place even if the
    // script refuses or ignores the Open.
    if (code == 1 && buffer_ == nullptr) {
        const auto open = host::wire::Read<host::fs::OpenRequest>(delivery.bytes);
        void* base = nullptr;
        if (kernel_.AttachMemoryRegion(id_, open.regionId, &base) == 0) {
            buffer_ = static_cast<uint8_t*>(base);
            bufferSize_ = open.bufferSize;
        }
    }
    if (!reply) {
        return;
    }
    // An empty reply has no count to read, and no bytes to copy it from.
    if (code == 3 && buffer_ != nullptr && !reply->empty()) {
        const int32_t count = host::wire::Read<host::fs::TransferReply>(*reply).count;
        // The count comes from the reply, so a scripted one may be absurd: a negative count fills
        // nothing, and one beyond the buffer is cut to its size.
        const auto fill =
            std::min<uint32_t>(static_cast<uint32_t>(std::max(count, 0)), bufferSize_);
        for (uint32_t i = 0; i < fill; ++i) {
            buffer_[i] = static_cast<uint8_t>(served_ + i);
        }
        // Carries the pattern into the next Read: after 300 bytes it resumes at 300 mod 256 = 44.
        served_ += fill;
    }
    if (code == 4 && buffer_ != nullptr) {
        written_.assign(buffer_,
                        buffer_ + std::min<uint32_t>(static_cast<uint32_t>(asked), bufferSize_));
    }
    kernel_.Reply(id_, reply->data(), reply->size());
}
