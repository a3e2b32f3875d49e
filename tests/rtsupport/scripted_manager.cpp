/*
 * Plays the file system manager for tests that need exact replies. A request is answered with the
 * next reply queued for its selector or, when none is queued, with a default success. The first
 * open attaches the client's shared buffer; later reads fill it with a running byte pattern and
 * writes are copied out of it, before the reply is sent.
 */
#include "scripted_manager.h"

#include <algorithm>

#include "wire/connection_records.h"
#include "wire/fs_records.h"

ScriptedManager::ScriptedManager(host::Kernel& kernel)
    : kernel_(kernel), id_(kernel.AddBuiltin("FileSystemManager", object_)) {
    for (uint32_t code = 1; code <= 6; ++code) {
        object_.SetEntry(code, [this](const host::Delivery& delivery) { Answer(delivery); });
    }
}

void ScriptedManager::Answer(const host::Delivery& delivery) {
    const uint32_t code = delivery.selector;
    // Only a Read or a Write asks for a count; the script answers any request, well formed or not.
    const int32_t asked =
        static_cast<int32_t>(host::wire::Read<host::fs::TransferRequest>(delivery.bytes).count);
    std::vector<int32_t> words;
    if (auto& queued = script_[code]; !queued.empty()) {
        words = queued.front();
        queued.pop_front();
    } else if (code == 1) {
        words = {0, 0};
    } else if (code == 3 || code == 4) {
        words = {0, asked};
    } else if (code == 5) {
        words = {0, 0, 0, 0};
    } else if (code == 2) {
        words = {0};
    } else {
        words = {0, 0};
    }
    // Attached once and kept for later opens. If attaching fails, the pointer stays null,
    // transfers move no data, and the next open tries again.
    if (code == 1 && buffer_ == nullptr) {
        const auto open = host::wire::Read<host::fs::OpenRequest>(delivery.bytes);
        void* base = nullptr;
        if (kernel_.AttachMemoryRegion(id_, open.regionId, &base) == 0) {
            buffer_ = static_cast<uint8_t*>(base);
            bufferSize_ = open.bufferSize;
        }
    }
    if (code == 3 && buffer_ != nullptr && words.size() > 1) {
        // A scripted count may be negative or larger than the buffer. It is sent to the client
        // unchanged, but the fill is held between 0 and the buffer's size.
        const auto fill =
            std::min<uint32_t>(static_cast<uint32_t>(std::max(words[1], 0)), bufferSize_);
        for (uint32_t i = 0; i < fill; ++i) {
            // The pattern continues across reads: after 100 bytes served, the next read starts
            // with the value 100, so lost or repeated pieces show up.
            buffer_[i] = static_cast<uint8_t>(served_ + i);
        }
        served_ += fill;
    }
    if (code == 4 && buffer_ != nullptr) {
        // Keeps only the latest write, and takes the count the client asked for even when the
        // script reports a shorter one.
        written_.assign(buffer_,
                        buffer_ + std::min<uint32_t>(static_cast<uint32_t>(asked), bufferSize_));
    }
    // Sent last, because the client may use the shared buffer as soon as it has the reply.
    kernel_.Reply(id_, words.data(), words.size() * sizeof(int32_t));
}
