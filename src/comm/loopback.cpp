/*
 * Delivers a message to an entry of this same program by calling it directly, and carries the
 * answer back in a heap-allocated reply slot. LocalSend lists a waiting slot at the back and runs
 * the entry, whose LocalReply fills that slot; LocalReceiveReply then copies the answer out and
 * frees the slot, and LocalCancel gives it up. The slots share one pending list, which must be
 * constructed first. Answered slots move to its front, so nested deliveries are answered innermost
 * first.
 */
#include "loopback.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/program.h"

StaticInstance<ReplySlotList> pendingReplySlots;

void ConstructPendingReplySlots() {
    pendingReplySlots.Construct();
}

// Answers that were never fetched are still listed here; the list holds plain pointers, so each
// slot is deleted by hand.
void DestroyPendingReplySlots() {
    if (!pendingReplySlots.IsLive()) {
        return;
    }
    for (ReplySlot* slot : *pendingReplySlots) {
        delete slot;
    }
    pendingReplySlots.Destroy();
}

namespace {

ReplySlotList::iterator FindSlot(ReplySlotList& list, const ReplySlot* slot) {
    return std::find(list.begin(), list.end(), slot);
}

// Where `slot` is listed among the pending slots; false when it is not.
bool FindPending(const ReplySlot* slot, ReplySlotList::iterator* position) {
    // The search compares pointers and never reads through the slot, so a handle no longer listed
    // is refused untouched.
    if (slot == nullptr || !pendingReplySlots.IsLive()) {
        return false;
    }
    *position = FindSlot(*pendingReplySlots, slot);
    return *position != pendingReplySlots->end();
}

void FreeSlot(ReplySlotList& list, ReplySlotList::iterator position) {
    delete *position;
    list.erase(position);
}

}  // namespace

VStatus LocalSend(int selector, const void* message, std::size_t size, ReplySlot** slot) {
    if (slot == nullptr) {
        return LoopbackNoSlotPlace;
    }
    *slot = nullptr;
    const EntryFunction entry = FindEntry(selector);
    if (entry == nullptr || !pendingReplySlots.IsLive()) {
        return LoopbackNoEntry;
    }
    ReplySlotList& list = *pendingReplySlots;
    auto* created = new ReplySlot;
    // Listed before the entry runs, because LocalReply finds its slot only by looking at the back
    // of the list.
    list.push_back(created);
    *slot = created;

    entry(size == 0 ? nullptr : message);

    // The entry may have given the slot up and had it freed; only a slot still listed is touched.
    const auto position = FindSlot(list, created);
    // A lost answer also counts as sent; the caller learns of it from LocalReceiveReply as
    // LoopbackAnswerLost.
    if (position != list.end() && created->state != SlotWaiting) {
        return kVStatusOK;
    }
    // The entry returned without replying. Left listed, this waiting slot would catch the reply
    // meant for an outer delivery.
    if (position != list.end()) {
        FreeSlot(list, position);
    }
    *slot = nullptr;
    return LoopbackNotAnswered;
}

bool LocalDeliveryWaiting() {
    return pendingReplySlots.IsLive() && !pendingReplySlots->empty() &&
           pendingReplySlots->back() != nullptr && pendingReplySlots->back()->state == SlotWaiting;
}

VStatus LocalReply(const void* data, std::size_t size) {
    if (!pendingReplySlots.IsLive() || pendingReplySlots->empty()) {
        return LoopbackNotAnswered;
    }
    ReplySlotList& list = *pendingReplySlots;
    const auto last = std::prev(list.end());
    ReplySlot* slot = *last;
    if (slot == nullptr) {
        list.erase(last);
        return LoopbackNotDelivered;
    }
    switch (slot->state) {
        case SlotWaiting: {
            // Uncovers the next outer delivery: with A waiting and B nested in it, the list A, B
            // becomes B, A, and the next reply goes to A. Splicing only relinks the node, so the
            // slot stays where it is in memory.
            list.splice(list.begin(), list, last);
            if (size == 0) {
                slot->state = SlotReplied;
                return kVStatusOK;
            }
            // The slot records its size in 32 bits; marking the answer lost lets the sender see
            // the failure too.
            if (data == nullptr || size > UINT32_MAX) {
                slot->state = SlotReplyLost;
                return LoopbackNoMemory;
            }
            slot->data.reset(new (std::nothrow) uint8_t[size]);
            if (slot->data == nullptr) {
                slot->state = SlotReplyLost;
                return LoopbackNoMemory;
            }
            std::memcpy(slot->data.get(), data, size);
            slot->size = static_cast<uint32_t>(size);
            slot->state = SlotReplied;
            return kVStatusOK;
        }
        // Answered slots lie in front of waiting ones, so one at the back means that no delivery
        // is waiting.
        case SlotReplied:
        case SlotReplyLost:
            return LoopbackNotAnswered;
        // The sender cancelled while the entry was running; the reply is discarded and the slot
        // LocalCancel left listed is freed.
        case SlotAbandoned:
            FreeSlot(list, last);
            return LoopbackNotPending;
        default:
            FreeSlot(list, last);
            return LoopbackNotDelivered;
    }
}

VStatus LocalReceiveReply(ReplySlot* slot, void* buffer, std::size_t bufferBytes,
                          std::size_t* replySize) {
    ReplySlotList::iterator position;
    if (!FindPending(slot, &position)) {
        return LoopbackNotPending;
    }
    ReplySlotList& list = *pendingReplySlots;
    switch (slot->state) {
        case SlotReplied:
            if (replySize != nullptr) {
                *replySize = slot->size;
            }
            // With bufferBytes 0 the data is dropped and the slot freed, so that is no way to ask
            // for the size first. A buffer that is too small keeps the slot, and the size is
            // already reported for a retry.
            if (bufferBytes != 0) {
                if (bufferBytes < slot->size) {
                    return LoopbackBufferTooSmall;
                }
                if (slot->size > 0) {
                    std::memcpy(buffer, slot->data.get(), slot->size);
                }
            }
            FreeSlot(list, position);
            return kVStatusOK;
        case SlotWaiting:
            return LoopbackNoAnswerYet;
        case SlotAbandoned:
            return LoopbackNotPending;
        case SlotReplyLost:
            FreeSlot(list, position);
            return LoopbackAnswerLost;
        default:
            return LoopbackNotDelivered;
    }
}

VStatus LocalCancel(ReplySlot* slot) {
    ReplySlotList::iterator position;
    if (!FindPending(slot, &position)) {
        return LoopbackNotPending;
    }
    ReplySlotList& list = *pendingReplySlots;
    switch (slot->state) {
        case SlotWaiting:
            // Stays listed to absorb the reply still to come; freed now, that reply would land in
            // the next outer slot.
            slot->state = SlotAbandoned;
            return kVStatusOK;
        case SlotReplied:
        case SlotReplyLost:
            FreeSlot(list, position);
            return kVStatusOK;
        case SlotAbandoned:
            return LoopbackNotPending;
        default:
            return LoopbackNotDelivered;
    }
}

VStatus LocalCall(int selector, const void* message, std::size_t size, void* buffer,
                  std::size_t bufferBytes) {
    ReplySlot* slot = nullptr;
    if (const VStatus sent = LocalSend(selector, message, size, &slot)) {
        return sent;
    }
    const VStatus received = LocalReceiveReply(slot, buffer, bufferBytes, nullptr);
    // The slot survives a short buffer, and the caller never sees its handle, so it is freed here.
    if (received == LoopbackBufferTooSmall) {
        LocalCancel(slot);
    }
    return received;
}
