// Delivery of a control message to an entry of this same object: the entry is called as an
// ordinary function while the object is still handling its incoming message, and its answer
// comes back through a reply slot instead of the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

#include "runtime/static_instance.h"
#include "runtime/vstatus.h"

enum ReplySlotState : int32_t {
    SlotWaiting = 0,
    SlotReplied = 1,
    SlotAbandoned = 2,
    SlotReplyLost = 3,
};

// One pending delivery; owned by the loopback from LocalSend until it is freed.
struct ReplySlot {
    std::unique_ptr<uint8_t[]> data;  // copy of the reply; null until a reply with data arrives
    uint32_t size = 0;
    int32_t state = SlotWaiting;
};

// Slots of deliveries still waiting sit at the end in the order of their nested calls; answered
// ones are moved to the front.
using ReplySlotList = std::list<ReplySlot*>;
extern StaticInstance<ReplySlotList> pendingReplySlots;

// Static stage of the loopback: the list is created empty and, at program end, freed together
// with every slot still in it.
void ConstructPendingReplySlots();
void DestroyPendingReplySlots();

enum LoopbackStatus : VStatus {
    LoopbackNotDelivered = 2,  // a slot in an unknown state, or an empty list element
    LoopbackNoSlotPlace = 5,   // no place for the slot was passed
    LoopbackNoMemory = 6,      // no memory for the copy of the answer
    LoopbackNoEntry = 16,      // no entry for the selector
    LoopbackNotPending = 18,   // slot not pending, or abandoned
    LoopbackNotAnswered = 19,  // nothing to answer, or answered already
    LoopbackAnswerLost = 23,   // the answer was lost for lack of memory
    LoopbackBufferTooSmall = 24,
    LoopbackNoAnswerYet = 28,
};

// True while an in-object delivery waits for its answer: only then can LocalReply answer it.
bool LocalDeliveryWaiting();

VStatus LocalSend(int selector, const void* message, std::size_t size, ReplySlot** slot);
VStatus LocalReply(const void* data, std::size_t size);
VStatus LocalReceiveReply(ReplySlot* slot, void* buffer, std::size_t bufferBytes,
                          std::size_t* replySize);
VStatus LocalCancel(ReplySlot* slot);
VStatus LocalCall(int selector, const void* message, std::size_t size, void* buffer,
                  std::size_t bufferBytes);
