/*
 * Plays the subject's side of a connection with answers and messages a test chooses. Receive
 * answers a control message before it returns, from replyStatus and replyLevel as they stand then,
 * and files anything else as a ready report. SendBatch and SendV10 put ReadyEntry() in their
 * messages to tell the observer where to report back, and both go out through SendRaw. ItemWriter
 * lays out the bytes SendV10 carries.
 */
#include "subject_peer.h"

#include <algorithm>

#include <cstring>

#include "kernel/kernel.h"

namespace host::peers {

int32_t SubjectPeer::CreateRegion(std::size_t size, uint8_t** base) {
    int32_t region = -1;
    void* mapped = nullptr;
    // A refused region gives -1 and leaves `*base` untouched.
    if (kernel_.NewSharedMemoryRegion(self_, size, 2, &region, &mapped) != kKernelOk) {
        return -1;
    }
    kernel_.AllowToAttachMemoryRegion(self_, region, 1);
    if (base != nullptr) {
        *base = static_cast<uint8_t*>(mapped);
    }
    return region;
}

int32_t SubjectPeer::SendBatch(const wire::ServiceEntry& observer,
                               std::span<const wire::NotifyBatchEntry> entries, int16_t units) {
    wire::NotifyBatch batch{};
    batch.type = wire::kTypeNotifyBatch;
    batch.subjectReady = ReadyEntry();
    batch.count = static_cast<int16_t>(entries.size());
    batch.units = units;
    // The count above announces the entries given, but at most kMaxNotifyEntries are copied, and
    // the size sent follows the copied ones.
    const std::size_t carried = std::min<std::size_t>(entries.size(), wire::kMaxNotifyEntries);
    std::copy_n(entries.begin(), carried, batch.entries);
    return SendRaw(observer, &batch, wire::NotifyBatchSize(static_cast<int32_t>(carried)));
}

int32_t SubjectPeer::SendV10(const wire::ServiceEntry& observer, int32_t count,
                             std::span<const uint8_t> items) {
    wire::NotifyMessageV10 message{};
    message.type = wire::kTypeNotifyMessageV10;
    message.subjectReady = ReadyEntry();
    message.count = count;
    const std::size_t length = std::min<std::size_t>(items.size(), wire::kNotifyItemArea);
    message.length = static_cast<int32_t>(length);
    std::memcpy(message.items, items.data(), length);
    // Only the used part of the item area is sent: one Region item is three words, 12 bytes, and
    // makes a message of 32.
    return SendRaw(observer, &message, 20 + length);
}

int32_t SubjectPeer::SendRaw(const wire::ServiceEntry& observer, const void* bytes,
                             std::size_t size) {
    return kernel_.Send(self_, observer.objectId, static_cast<uint32_t>(observer.selector), bytes,
                        size);
}

void SubjectPeer::Receive(const Delivery& delivery) {
    // Recorded before the branch, because a control message returns early.
    sizes.push_back(delivery.size);
    if (delivery.selector == kControlSelector) {
        controls.push_back(wire::Read<wire::ControlMessage>(delivery.bytes));
        const wire::ControlReplyMessage reply{wire::kTypeControlReplyMessage, replyStatus,
                                              ReadyEntry(), replyLevel};
        kernel_.Reply(self_, &reply, sizeof reply);
        return;
    }
    // The type word alone decides: a message of an unknown type also lands in `readies`.
    if (wire::Read<int32_t>(delivery.bytes) == wire::kTypeReadyReportV10) {
        readiesV10.push_back(wire::Read<wire::ReadyReportV10>(delivery.bytes));
    } else {
        readies.push_back(wire::Read<wire::ReadyReport>(delivery.bytes));
    }
}

ItemWriter& ItemWriter::Word(int32_t word) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&word);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof word);
    return *this;
}

ItemWriter& ItemWriter::Region(int32_t regionId, uint32_t offset) {
    return Word(wire::kItemRegion).Word(regionId).Word(static_cast<int32_t>(offset));
}

// The length word counts the data alone and no padding follows, so 5 bytes of data make an item of
// 13 and the next item may start unaligned.
ItemWriter& ItemWriter::Inline(std::span<const uint8_t> data) {
    Word(wire::kItemInline).Word(static_cast<int32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

}  // namespace host::peers
