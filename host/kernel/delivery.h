// Message delivery: the one FIFO, Send / Call / SendForReply / Reply, the reply wait, and the
// requests that can no longer be answered. One message is delivered at a time; a Call runs its
// target nested, a reply wait delivers to everyone but the waiting object until its answer is in.
// An object in a process of its own that waits in an entry delivered from the FIFO holds nothing
// on the kernel's stack: its wait is suspended, the kernel's loop goes on delivering, and the
// entry resumes as soon as its answer is in (or, when nothing is left to deliver, with its wait
// given up, newest wait first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture.h"
#include "delivery_slots.h"
#include "kernel_log.h"
#include "kernel_status.h"
#include "object_table.h"
#include "runtime/kernel_gate_table.h"
#include "virtual_clock.h"

namespace host {

class MessageDelivery {
  public:
    MessageDelivery(ObjectTable& objects, Capture& capture, const VirtualClock& clock,
                    const KernelLog& log)
        : objects_(objects), capture_(capture), clock_(clock), log_(log) {}

    // Inline into every gate that sends, which then makes no call of its own but the copy.
    [[gnu::always_inline]] inline int32_t Send(ObjectId caller, ObjectId target, uint32_t selector,
                                               const void* message, std::size_t size);
    int32_t Call(ObjectId caller, ObjectId target, uint32_t selector, const void* request,
                 std::size_t requestSize, void* reply, std::size_t replySize);
    int32_t SendForReply(ObjectId caller, ObjectId target, uint32_t selector, const void* message,
                         std::size_t size, ReplyHandle* handle);
    int32_t Reply(ObjectId caller, const void* message, std::size_t size);
    int32_t WaitForReply(ObjectId caller, const ReplyHandle& handle, void* buffer, std::size_t size,
                         std::size_t* received);

    // Delivers the oldest pending message; when none can be delivered, gives up the newest
    // suspended wait. False when neither was there.
    inline bool DeliverNext();
    bool HasPending() const { return !fifo_.Empty(); }
    // The seq of the message DeliverNext delivers next, when the oldest pending one can go at once.
    std::optional<uint64_t> FrontSeq() const {
        if (fifo_.Empty() || fifo_.Front().target->Busy()) {
            return std::nullopt;
        }
        return fifo_.Front().seq;
    }
    std::size_t RequestsInFlight() const { return requests_.size(); }

    // Drops the pending deliveries to an object that goes away and the requests it made; gives
    // the handles of requests to it that it will now never see, for AbandonRequests once the
    // object is gone.
    std::vector<int32_t> ForgetObject(ObjectId object);
    void AbandonRequests(const std::vector<int32_t>& handles, const std::string& why);

  private:
    struct Request {
        ObjectId requester = 0;
        ObjectId target = 0;
        bool awaited = false;  // the requester is blocked in WaitForReply for this answer
        bool answered = false;
        bool unanswerable = false;  // its message was dropped or its entry returned unanswered
        bool givenUp = false;       // its suspended wait was ended with nothing left to deliver
        std::vector<uint8_t> answer;

        // Its reply wait can end: with the answer, or failed.
        bool Settled() const { return answered || unanswerable || givenUp; }
    };
    struct Suspension {
        ObjectId object = 0;
        DeliveryPtr delivery;
    };

    // Logs why a message is refused and gives its status. Cold, out of line and in at most six
    // registers each: the checks on every message's path stay a compare and a branch each, and
    // the hot function keeps no frame for a call it does not make.
    [[gnu::cold, gnu::noinline]] int32_t RefuseMessage(int32_t status, const char* operation,
                                                       ObjectId caller, ObjectId target,
                                                       uint32_t selector) const;
    // "Send from object 2 (a) to object 1 (b) selector 5 refused: ", before the reason.
    std::string RefusalLine(const char* operation, ObjectId caller, ObjectId target,
                            uint32_t selector) const;
    [[gnu::cold, gnu::noinline]] int32_t RefuseBadArgument(const char* why) const;
    [[gnu::cold, gnu::noinline]] int32_t RefuseTooLarge(const char* operation, ObjectId caller,
                                                        ObjectId target, uint32_t selector,
                                                        std::size_t size) const;
    // kQueueFull, logged once per streak.
    [[gnu::cold, gnu::noinline]] int32_t RefuseQueueFull(const char* operation, ObjectId caller,
                                                         ObjectId target, uint32_t selector);
    // The steps of every message are inlined into the gate that takes it and the loop that
    // delivers it: as calls of their own they cost more than they do.
    // `record` is the target's, or null when there is none.
    [[gnu::always_inline]] int32_t CheckTarget(const KernelObject* record, ObjectId caller,
                                               ObjectId target, uint32_t selector, std::size_t size,
                                               const char* operation);
    // kQueueFull when the FIFO is at its capacity.
    [[gnu::always_inline]] int32_t CheckRoom(ObjectId caller, ObjectId target, uint32_t selector,
                                             const char* operation);
    // A message in its slot: its seq, its bytes copied, its line in the capture.
    [[gnu::always_inline]] void FillMessage(PendingDelivery& delivery, MessageEvent event,
                                            ObjectId from, KernelObject& to, uint32_t selector,
                                            const void* message, std::size_t size);
    [[gnu::noinline]] void CaptureMessage(MessageEvent event, const PendingDelivery& delivery);
    // Gives the delivery to its target's entry (or drops it, or hands a builtin its answer).
    [[gnu::always_inline]] void Dispatch(KernelObject& target, PendingDelivery& delivery);
    [[gnu::cold, gnu::noinline]] void DropForAborted(const KernelObject& target,
                                                     const PendingDelivery& delivery);
    [[gnu::noinline]] void DispatchAnswer(KernelObject& target, const PendingDelivery& answer);
    // What follows an entry that returned (at once, or after its suspended waits).
    [[gnu::always_inline]] void EndEntry(KernelObject& target, PendingDelivery& delivery,
                                         PendingDelivery* previous);
    // A request whose entry returned without answering it. Out of line, as is every step that
    // only some deliveries take: the delivery's path then keeps few registers to save.
    [[gnu::noinline]] void AbandonUnanswered(const PendingDelivery& request);
    [[gnu::cold, gnu::noinline]] void LogMissingExit(const KernelObject& target,
                                                     const PendingDelivery& delivery);
    // Resumes the suspended entries whose answer is in, newest first, until none is left.
    void ResumeAnswered() {
        if (!suspended_.empty()) [[unlikely]] {
            ResumeAnsweredWaits();
        }
    }
    void ResumeAnsweredWaits();
    // Resumes the suspension at `index`: it ends or is suspended again (as the newest).
    void Resume(std::size_t index);
    // Keeps the delivery whose entry's reply wait goes on from the kernel's loop.
    [[gnu::noinline]] void Suspend(const KernelObject& target, PendingDelivery& delivery);
    // Delivers a message taken from the FIFO to its target, which is there and not busy.
    [[gnu::always_inline]] void Deliver(KernelObject& target, PendingDelivery& delivery);
    // Delivers the oldest message whose target is neither busy nor `skipped`.
    bool DeliverFirstExceptTo(ObjectId skipped);
    // DeliverNext when the front of the FIFO cannot go at once (or there is none).
    [[gnu::noinline]] bool DeliverPastTheFront();
    // A request that can never be answered: its waiting requester stops waiting, a built-in
    // requester is told by an empty answer with kNoAnswer, and it is forgotten.
    void AbandonRequest(int32_t handle, const std::string& why);
    // An answer for a built-in requester, delivered in FIFO order like any message; `seq` is
    // its reply's in the capture, 0 when no reply was made.
    void QueueAnswer(ObjectId from, KernelObject& to, int32_t handle,
                     std::span<const uint8_t> bytes, int32_t status, uint64_t seq = 0);
    uint64_t NextSeq() { return nextSeq_++; }

    ObjectTable& objects_;
    Capture& capture_;
    const VirtualClock& clock_;
    const KernelLog& log_;
    DeliverySlots slots_;  // before everything that holds a slot: they go back to it
    DeliveryQueue fifo_{slots_};
    bool fifoFull_ = false;  // the last message offered found the FIFO full
    std::map<int32_t, std::unique_ptr<Request>> requests_;  // SendForReply handles in flight
    std::vector<Suspension> suspended_;                     // oldest first
    int32_t nextHandle_ = 1;
    uint64_t nextSeq_ = 1;
};

// In the header: a message goes from the gate that takes it through its checks into its slot
// without a call of its own.

inline int32_t MessageDelivery::CheckTarget(const KernelObject* record, ObjectId caller,
                                            ObjectId target, uint32_t selector, std::size_t size,
                                            const char* operation) {
    if (record == nullptr) [[unlikely]] {
        return RefuseMessage(kUnknownObject, operation, caller, target, selector);
    }
    if (record->aborted) [[unlikely]] {
        return RefuseMessage(kTargetAborted, operation, caller, target, selector);
    }
    if (size > kMaxMessageSize) [[unlikely]] {
        return RefuseTooLarge(operation, caller, target, selector, size);
    }
    if (!record->HasEntry(selector)) [[unlikely]] {
        return RefuseMessage(kUnknownSelector, operation, caller, target, selector);
    }
    // A loaded object's entries never learn the sender, so only here can its lifecycle be kept
    // from other objects.
    if (record->builtin == nullptr && selector <= static_cast<uint32_t>(LifecycleCode::Destroy) &&
        caller != kKernelObjectId) [[unlikely]] {
        return RefuseMessage(kNotPermitted, operation, caller, target, selector);
    }
    return kKernelOk;
}

inline int32_t MessageDelivery::CheckRoom(ObjectId caller, ObjectId target, uint32_t selector,
                                          const char* operation) {
    if (fifo_.Size() >= kMaxPendingDeliveries) [[unlikely]] {
        return RefuseQueueFull(operation, caller, target, selector);
    }
    fifoFull_ = false;
    return kKernelOk;
}

inline void MessageDelivery::FillMessage(PendingDelivery& delivery, MessageEvent event,
                                         ObjectId from, KernelObject& to, uint32_t selector,
                                         const void* message, std::size_t size) {
    delivery.Start(PendingDelivery::Kind::Message, NextSeq(), from, to.id, selector);
    delivery.target = &to;
    delivery.Fill(message, size);
    if (capture_.IsOn()) {
        CaptureMessage(event, delivery);
    }
}

inline int32_t MessageDelivery::Send(ObjectId caller, ObjectId target, uint32_t selector,
                                     const void* message, std::size_t size) {
    if (message == nullptr && size > 0) [[unlikely]] {
        return RefuseBadArgument("Send with a null message");
    }
    KernelObject* const record = objects_.Find(target);
    if (const int32_t status = CheckTarget(record, caller, target, selector, size, "Send")) {
        return status;
    }
    if (const int32_t status = CheckRoom(caller, target, selector, "Send")) {
        return status;
    }
    PendingDelivery& delivery = slots_.Take();
    FillMessage(delivery, MessageEvent::Send, caller, *record, selector, message, size);
    fifo_.PushBack(delivery);
    return kKernelOk;
}

// In the header too: the loop that delivers takes the front of the FIFO to its entry without a
// call of its own.

inline void MessageDelivery::Dispatch(KernelObject& target, PendingDelivery& delivery) {
    if (target.aborted) [[unlikely]] {
        DropForAborted(target, delivery);
        return;
    }
    if (delivery.kind == PendingDelivery::Kind::Reply) {
        DispatchAnswer(target, delivery);
        return;
    }
    PendingDelivery* const previous = target.current;
    target.current = &delivery;
    if (target.builtin != nullptr) {
        target.builtin->Receive(delivery);
    } else if (target.image != nullptr) {
        target.image->Enter(delivery.selector, delivery.bytes);
        if (delivery.suspended) {
            return;  // the entry stays current until it is resumed and ends
        }
    } else if (const EntryFunction entry = target.LoadedEntry(delivery.selector)) {
        entry(delivery.bytes.data());
    }
    EndEntry(target, delivery, previous);
}

inline void MessageDelivery::EndEntry(KernelObject& target, PendingDelivery& delivery,
                                      PendingDelivery* previous) {
    if (target.builtin == nullptr && !delivery.exited && !target.aborted) [[unlikely]] {
        LogMissingExit(target, delivery);
    }
    target.current = previous;
    // Only the entry that received a request can answer it.
    if (delivery.answer == PendingDelivery::Answer::Handle && !delivery.replied) {
        AbandonUnanswered(delivery);
    }
}

inline void MessageDelivery::Deliver(KernelObject& target, PendingDelivery& delivery) {
    // No Call waits for an entry from the FIFO, so its reply wait can leave the stack.
    delivery.resumable = target.image != nullptr;
    Dispatch(target, delivery);
    if (delivery.suspended) {
        Suspend(target, delivery);
    } else {
        slots_.Return(delivery);
    }
    ResumeAnswered();
}

inline bool MessageDelivery::DeliverNext() {
    // Nearly always the front of the FIFO can go at once.
    if (!fifo_.Empty()) [[likely]] {
        KernelObject* target = fifo_.Front().target;
        if (!target->Busy()) [[likely]] {
            Deliver(*target, fifo_.TakeFront());
            return true;
        }
    }
    return DeliverPastTheFront();
}

}  // namespace host
