/*
 * Moves messages between objects and brings their answers back. A Call runs the target's entry at
 * once and Reply writes into the caller's buffer, while SendForReply queues the message in `fifo_`
 * and records a Request in `requests_` under the handle number. Reply later finds that request
 * through the delivery its caller is handling, and either keeps the answer there for WaitForReply
 * or queues it as a delivery to a built-in requester. A wait either parks its delivery in
 * `suspended_`, to be resumed once the request is settled, or delivers other messages in a nested
 * loop until then. Requests that can no longer be answered go through AbandonRequest, so that
 * their requesters learn of it.
 */
#include "delivery.h"

#include <algorithm>
#include <cstring>

namespace host {

// Ends with "refused: " so that the caller can append the reason directly.
std::string MessageDelivery::RefusalLine(const char* operation, ObjectId caller, ObjectId target,
                                         uint32_t selector) const {
    return std::string(operation) + " from object " + objects_.Describe(caller) + " to object " +
           objects_.Describe(target) + " selector " + std::to_string(selector) + " refused: ";
}

// A status without a case here is still logged, with nothing after "refused: ".
int32_t MessageDelivery::RefuseMessage(int32_t status, const char* operation, ObjectId caller,
                                       ObjectId target, uint32_t selector) const {
    const char* why = "";
    switch (status) {
        case kUnknownObject:
            why = "no such object";
            break;
        case kTargetAborted:
            why = "the object was aborted";
            break;
        case kUnknownSelector:
            why = "no such entry";
            break;
        case kNotPermitted:
            why = "lifecycle events come from the kernel only";
            break;
    }
    return log_.Refuse(status, RefusalLine(operation, caller, target, selector) + why);
}

int32_t MessageDelivery::RefuseBadArgument(const char* why) const {
    return log_.Refuse(kBadArgument, why);
}

int32_t MessageDelivery::RefuseTooLarge(const char* operation, ObjectId caller, ObjectId target,
                                        uint32_t selector, std::size_t size) const {
    return log_.Refuse(kMessageTooLarge, RefusalLine(operation, caller, target, selector) +
                                             std::to_string(size) + " bytes is more than 64 KiB");
}

// `fifoFull_` marks a streak of refusals: the first one sets it and is logged, the following ones
// give the same status without building the line.
int32_t MessageDelivery::RefuseQueueFull(const char* operation, ObjectId caller, ObjectId target,
                                         uint32_t selector) {
    if (fifoFull_) {
        return kQueueFull;  // said once for the whole streak
    }
    fifoFull_ = true;
    return log_.Refuse(kQueueFull, RefusalLine(operation, caller, target, selector) +
                                       std::to_string(kMaxPendingDeliveries) +
                                       " messages wait for delivery already (until there is "
                                       "room again, further refusals are not logged)");
}

void MessageDelivery::CaptureMessage(MessageEvent event, const PendingDelivery& delivery) {
    // The length is `size`, what the sender sent, not the length of `bytes`. The missing `re` is
    // right for each event but a reply, which Reply captures itself with the seq it answers.
    capture_.Message(delivery.seq, clock_.NowMs(), event, delivery.from, delivery.to,
                     delivery.selector, std::nullopt, delivery.bytes.data(), delivery.size);
}

// All checks come before the first change of state, so a refused request takes no slot, uses up no
// handle number and leaves `*handle` as it was.
int32_t MessageDelivery::SendForReply(ObjectId caller, ObjectId target, uint32_t selector,
                                      const void* message, std::size_t size, ReplyHandle* handle) {
    if (handle == nullptr || (message == nullptr && size > 0)) {
        return log_.Refuse(kBadArgument, "SendForReply with a null message or handle");
    }
    KernelObject* const record = objects_.Find(target);
    if (const int32_t status =
            CheckTarget(record, caller, target, selector, size, "SendForReply")) {
        return status;
    }
    if (const int32_t status = CheckRoom(caller, target, selector, "SendForReply")) {
        return status;
    }
    DeliveryPtr delivery = slots_.Owned(slots_.Take());
    FillMessage(*delivery, MessageEvent::SendForReply, caller, *record, selector, message, size);
    delivery->Expect(PendingDelivery::Answer::Handle);
    delivery->handle = nextHandle_++;
    auto request = std::make_unique<Request>();
    request->requester = caller;
    request->target = target;
    // The same number is the key here, the delivery's `handle` and word 0 of the caller's
    // ReplyHandle; that is how Reply, AbandonRequest and WaitForReply all reach this one request.
    requests_[delivery->handle] = std::move(request);
    *handle = ReplyHandle{{delivery->handle, target}};
    // From here the queue holds the delivery, so the pointer must let go of it or the slot would
    // have two owners.
    fifo_.PushBack(*delivery.release());
    return kKernelOk;
}

// Bypasses the FIFO: the entry runs inside Dispatch, before this returns, and so ahead of messages
// already queued for the target. Reply writes straight into `reply` through the delivery, so that
// buffer must stay valid throughout.
int32_t MessageDelivery::Call(ObjectId caller, ObjectId target, uint32_t selector,
                              const void* request, std::size_t requestSize, void* reply,
                              std::size_t replySize) {
    if ((request == nullptr && requestSize > 0) || (reply == nullptr && replySize > 0)) {
        return log_.Refuse(kBadArgument, "Call with a null request or reply buffer");
    }
    if (caller == target) {
        return log_.Refuse(kCallToSelf,
                           "Call from object " + objects_.Describe(caller) + " to itself refused");
    }
    KernelObject* const found = objects_.Find(target);
    if (const int32_t status = CheckTarget(found, caller, target, selector, requestSize, "Call")) {
        return status;
    }
    KernelObject& record = *found;
    // Keeps an entry from being entered again halfway. If A, inside an entry, calls B and B calls
    // A back, the second call gets kTargetBusy instead of running A on top of itself.
    if (record.Busy()) {
        return log_.Refuse(kTargetBusy, "Call from object " + objects_.Describe(caller) +
                                            " to object " + objects_.Describe(target) +
                                            " refused: it is in the middle of an entry");
    }
    const DeliveryPtr delivery = slots_.Owned(slots_.Take());
    FillMessage(*delivery, MessageEvent::Call, caller, record, selector, request, requestSize);
    delivery->Expect(PendingDelivery::Answer::Call);
    delivery->replyBuffer = reply;
    delivery->replyCapacity = replySize;
    Dispatch(record, *delivery);
    // Reply sets `replied` for an empty answer too, so only an entry that never replied
    // successfully ends here.
    if (!delivery->replied) {
        return log_.Refuse(kNoAnswer, "Call from object " + objects_.Describe(caller) +
                                          " to object " + objects_.Describe(target) + " selector " +
                                          std::to_string(selector) +
                                          ": the entry returned without replying");
    }
    return kKernelOk;
}

// Takes no handle or target: what is answered is the delivery the caller is handling now. It
// therefore works only within an entry that expects an answer, and only once for each delivery.
int32_t MessageDelivery::Reply(ObjectId caller, const void* message, std::size_t size) {
    KernelObject* record = objects_.Find(caller);
    PendingDelivery* delivery = record == nullptr ? nullptr : record->current;
    if (delivery == nullptr || delivery->answer == PendingDelivery::Answer::None ||
        delivery->replied) {
        return log_.Refuse(kNothingToReply, "Reply from object " + objects_.Describe(caller) +
                                                " refused: nothing to answer");
    }
    // Checked before `replied` is set, so after a refused message the entry can still reply with a
    // good one.
    if ((message == nullptr && size > 0) || size > kMaxMessageSize) {
        return log_.Refuse(kBadArgument, "Reply from object " + objects_.Describe(caller) +
                                             " refused: bad message");
    }
    // Taken whether or not capture is on, so that switching capture on does not change the
    // numbering.
    const uint64_t seq = NextSeq();
    if (capture_.IsOn()) {
        capture_.Message(seq, clock_.NowMs(), MessageEvent::Reply, caller, delivery->from,
                         std::nullopt, delivery->seq, message, size);
    }
    delivery->replied = true;
    if (delivery->answer == PendingDelivery::Answer::Call) {
        // An answer longer than the caller's buffer is cut: 100 bytes into a capacity of 40 copies
        // 40, and both Reply and Call still give kKernelOk. With size 0 `message` may be null and
        // nothing is copied.
        if (size > 0) {
            std::memcpy(delivery->replyBuffer, message, std::min(size, delivery->replyCapacity));
        }
        return kKernelOk;
    }
    const auto request = requests_.find(delivery->handle);
    if (request == requests_.end()) {
        return kKernelOk;  // the requester gave up waiting; the answer has nowhere to go
    }
    KernelObject* requester = objects_.Find(request->second->requester);
    const auto* bytes = static_cast<const uint8_t*>(message);
    // A built-in gets its answer as a delivery unless it is blocked waiting for exactly this one.
    if (requester != nullptr && requester->builtin != nullptr && !request->second->awaited) {
        // The queued delivery carries the answer from here on, under the seq just captured, so the
        // request can go. A later WaitForReply on this handle is refused.
        QueueAnswer(caller, *requester, delivery->handle, {bytes, size}, kKernelOk, seq);
        requests_.erase(request);
    } else {
        // Kept in the request until the requester's WaitForReply collects it, which may come long
        // after the replier's `message` is gone; hence the copy.
        request->second->answered = true;
        request->second->answer.assign(bytes, bytes + size);
    }
    return kKernelOk;
}

// Collects the answer to an earlier SendForReply. Success and kWaitFailed both remove the request,
// so a handle can be waited on to its end only once; kWaitSuspended leaves the request in place
// and copies nothing yet.
int32_t MessageDelivery::WaitForReply(ObjectId caller, const ReplyHandle& handle, void* buffer,
                                      std::size_t size, std::size_t* received) {
    // Only the object that made the request may wait for it. A refusal here leaves the request
    // untouched.
    const auto found = requests_.find(handle.word[0]);
    if (found == requests_.end() || found->second->requester != caller ||
        (buffer == nullptr && size > 0)) {
        return log_.Refuse(kBadArgument, "reply wait of object " + objects_.Describe(caller) +
                                             " refused: no such request");
    }
    Request& request = *found->second;
    // Must be set before anything else is delivered: Reply and AbandonRequest read it to leave the
    // outcome in the request, rather than queue it to a built-in that is blocked here and would
    // never see it in time.
    request.awaited = true;
    KernelObject* record = objects_.Find(caller);
    // Only an unsettled request suspends the entry; one that already has its outcome goes straight
    // on to the copy below. Entries that cannot be resumed wait in the nested loop instead.
    if (!request.Settled() && record != nullptr && record->current != nullptr &&
        record->current->resumable) {
        record->waiting = true;
        record->current->suspended = true;
        record->current->awaitedHandle = handle.word[0];
        return kWaitSuspended;
    }
    const bool wasWaiting = record != nullptr && record->waiting;
    if (record != nullptr) {
        record->waiting = true;
    }
    // The waiting object gets nothing meanwhile; everything else is delivered in order.
    while (!request.Settled() && DeliverFirstExceptTo(caller)) {
    }
    // Put back to its earlier value rather than to false, since the flag may have been set before
    // this wait began.
    if (record != nullptr) {
        record->waiting = wasWaiting;
    }
    // Reached unanswered when the request was abandoned or given up, or when the loop found
    // nothing more to deliver. Removing the request means that a late Reply finds none and drops
    // its answer.
    if (!request.answered) {
        requests_.erase(handle.word[0]);
        return log_.Refuse(kWaitFailed, "reply wait of object " + objects_.Describe(caller) +
                                            " failed: nothing left that could answer");
    }
    // `received` gets the bytes copied, not the answer's full length: a 100-byte answer to a
    // 40-byte buffer reports 40.
    const std::size_t copied = std::min(size, request.answer.size());
    if (copied > 0) {
        std::memcpy(buffer, request.answer.data(), copied);
    }
    if (received != nullptr) {
        *received = copied;
    }
    requests_.erase(handle.word[0]);
    return kKernelOk;
}

void MessageDelivery::DropForAborted(const KernelObject& target, const PendingDelivery& delivery) {
    log_.Refuse(kTargetAborted,
                "delivery to aborted object " + objects_.Describe(target.id) + " dropped");
    // Only a SendForReply message has a request behind it whose requester must be told.
    if (delivery.answer == PendingDelivery::Answer::Handle) {
        AbandonRequest(delivery.handle, "the object was aborted");
    }
}

// Rebuilds the handle from the number and the answering object, the same two words SendForReply
// gave out, so the built-in can match the answer to its request. The target must be a built-in;
// QueueAnswer is called for no other kind.
void MessageDelivery::DispatchAnswer(KernelObject& target, const PendingDelivery& answer) {
    const ReplyHandle handle{{answer.handle, answer.from}};
    target.builtin->ReceiveReply(
        ReplyDelivery{handle, answer.from, answer.Message(), answer.replyStatus});
}

void MessageDelivery::LogMissingExit(const KernelObject& target, const PendingDelivery& delivery) {
    log_.Refuse(kBadArgument, "entry " + std::to_string(delivery.selector) + " of object " +
                                  objects_.Describe(target.id) + " returned without ExitFromEntry");
}

void MessageDelivery::AbandonUnanswered(const PendingDelivery& request) {
    AbandonRequest(request.handle, "the entry returned without replying");
}

// Searches from the newest wait to the oldest and starts over after each resumption, because the
// resumed code may settle, add or remove other waits. `index` is one past the match: with three
// waits and only the middle one settled it stops at 2 and resumes element 1, and 0 means that none
// is ready.
void MessageDelivery::ResumeAnsweredWaits() {
    for (;;) {
        std::size_t index = suspended_.size();
        while (index > 0) {
            const auto request = requests_.find(suspended_[index - 1].delivery->awaitedHandle);
            // A wait whose request is gone counts as ready too, otherwise its object would stay
            // suspended for good.
            if (request == requests_.end() || request->second->Settled()) {
                break;
            }
            --index;
        }
        if (index == 0) {
            return;
        }
        Resume(index - 1);
    }
}

void MessageDelivery::Resume(std::size_t index) {
    // Moved out and erased before any object code runs, since that code may change `suspended_`
    // and make the index or a reference into it invalid.
    Suspension suspension = std::move(suspended_[index]);
    suspended_.erase(suspended_.begin() + static_cast<std::ptrdiff_t>(index));
    KernelObject* target = objects_.Find(suspension.object);
    if (target == nullptr) {
        return;  // cannot happen: an object in an entry is never unloaded
    }
    PendingDelivery& delivery = *suspension.delivery;
    // Cleared before ResumeWait, so that afterwards a set flag can only mean that the entry has
    // suspended itself again.
    delivery.suspended = false;
    target->waiting = false;
    target->image->ResumeWait();
    // The entry waits once more, so the delivery goes back as the newest suspension and EndEntry
    // is left for the resumption that finishes it.
    if (delivery.suspended) {
        suspended_.push_back(std::move(suspension));
        return;
    }
    EndEntry(*target, delivery, nullptr);
}

// Tells the requester in the way it can notice: a request being awaited, or one made by an object
// that is not a built-in, is marked for WaitForReply to fail on; a built-in that is not waiting
// gets an empty delivery with kNoAnswer; for a requester that is gone the request is just removed.
// A handle without a request is ignored.
void MessageDelivery::AbandonRequest(int32_t handle, const std::string& why) {
    const auto found = requests_.find(handle);
    if (found == requests_.end()) {
        return;
    }
    Request& request = *found->second;
    log_.Refuse(kNoAnswer, "request " + std::to_string(handle) + " of object " +
                               objects_.Describe(request.requester) + " to object " +
                               objects_.Describe(request.target) +
                               " can no longer be answered: " + why);
    KernelObject* requester = objects_.Find(request.requester);
    if (request.awaited || (requester != nullptr && requester->builtin == nullptr)) {
        request.unanswerable = true;  // the requester's reply wait fails and removes it
        return;
    }
    if (requester != nullptr) {
        QueueAnswer(request.target, *requester, handle, {}, kNoAnswer);
    }
    // Erased last, because `request` refers into this element.
    requests_.erase(found);
}

// Does not ask CheckRoom, so an answer is queued even while new messages are refused for a full
// queue. The selector of 0 is a filler: DispatchAnswer does not pass it on.
void MessageDelivery::QueueAnswer(ObjectId from, KernelObject& to, int32_t handle,
                                  std::span<const uint8_t> bytes, int32_t status, uint64_t seq) {
    PendingDelivery& answer = slots_.Take();
    answer.Start(PendingDelivery::Kind::Reply, seq, from, to.id, 0);
    answer.target = &to;
    answer.Fill(bytes.data(), bytes.size());
    answer.handle = handle;
    answer.replyStatus = status;
    fifo_.PushBack(answer);
}

// Takes over the delivery, which must outlive the dispatch that started it. Adding at the back
// keeps the newest wait last, as DeliverPastTheFront expects.
void MessageDelivery::Suspend(const KernelObject& target, PendingDelivery& delivery) {
    suspended_.push_back(Suspension{target.id, slots_.Owned(delivery)});
}

// Delivers at most one message, the earliest whose target can take it. With B busy and the queue
// holding B, C, B, it takes C at index 1. Messages to one object keep their order, because a busy
// target has all of its messages passed over.
bool MessageDelivery::DeliverFirstExceptTo(ObjectId skipped) {
    for (std::size_t i = 0; i < fifo_.Size(); ++i) {
        // The record the Send found: an object's pending deliveries go before its record does.
        KernelObject* target = fifo_.At(i).target;
        if (target->Busy() || target->id == skipped) {
            continue;
        }
        // Returns right after this, since the delivery may change the queue and `i` would no
        // longer fit.
        Deliver(*target, fifo_.Take(i));
        return true;
    }
    return false;
}

// The kernel itself is never a delivery's target, so skipping it skips nothing. A wait given up
// here is one a nested wait would have failed: nothing left can answer it.
bool MessageDelivery::DeliverPastTheFront() {
    if (DeliverFirstExceptTo(kKernelObjectId)) {
        return true;
    }
    if (suspended_.empty()) {
        return false;
    }
    // Gives up only the newest wait, one for each call, and marks it before Resume so that the
    // resumed object finds its wait over.
    const auto request = requests_.find(suspended_.back().delivery->awaitedHandle);
    if (request != requests_.end()) {
        request->second->givenUp = true;
    }
    Resume(suspended_.size() - 1);
    // The entry just resumed may have answered requests that other suspended objects wait for.
    ResumeAnswered();
    return true;
}

// Drops what is queued to the object and the requests it made; messages it sent to others stay
// queued. The handles returned belong to requests that were never delivered, and the caller has to
// pass them to AbandonRequests or their requesters would not be told.
std::vector<int32_t> MessageDelivery::ForgetObject(ObjectId object) {
    std::vector<int32_t> undelivered;
    fifo_.EraseIf([object, &undelivered](const PendingDelivery& delivery) {
        if (delivery.to != object) {
            return false;
        }
        if (delivery.answer == PendingDelivery::Answer::Handle) {
            undelivered.push_back(delivery.handle);
        }
        return true;
    });
    // Covers a request the object sent to itself as well: its handle is in the returned list, but
    // AbandonRequest then finds no request and does nothing.
    std::erase_if(requests_,
                  [object](const auto& request) { return request.second->requester == object; });
    return undelivered;
}

void MessageDelivery::AbandonRequests(const std::vector<int32_t>& handles, const std::string& why) {
    for (const int32_t handle : handles) {
        AbandonRequest(handle, why);
    }
}

}  // namespace host
