// Pending deliveries in slots that are used again: a message takes a slot (and the buffer that slot
// kept from before) instead of a new record and a new buffer, and the FIFO of slots is a ring.
// Both grow only past the most the kernel ever held at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel_status.h"

namespace host {

struct PendingDelivery {
    enum class Kind { Message, Reply };
    enum class Answer { None, Call, Handle };

    Kind kind = Kind::Message;
    uint64_t seq = 0;
    ObjectId from = 0;
    ObjectId to = 0;
    uint32_t selector = 0;
    std::vector<uint8_t> bytes;
    std::size_t size = 0;
    Answer answer = Answer::None;
    void* replyBuffer = nullptr;  // for a Call: where the answer goes, cut to its capacity
    std::size_t replyCapacity = 0;
    int32_t handle = 0;               // SendForReply handle this message or answer belongs to
    int32_t replyStatus = kKernelOk;  // an answer's: kNoAnswer when the request was abandoned
    bool replied = false;
    bool exited = false;
    bool resumable = false;     // from the FIFO to an object in a process of its own
    bool suspended = false;     // its entry's reply wait goes on from the kernel's loop
    int32_t awaitedHandle = 0;  // the request that suspended wait is for
};

class DeliverySlots;

// Gives a slot back to its pool when its owner lets go of it.
struct SlotReturn {
    DeliverySlots* slots = nullptr;
    void operator()(PendingDelivery* slot) const;
};
using DeliveryPtr = std::unique_ptr<PendingDelivery, SlotReturn>;

class DeliverySlots {
  public:
    DeliverySlots() = default;
    DeliverySlots(const DeliverySlots&) = delete;
    DeliverySlots& operator=(const DeliverySlots&) = delete;

    // A slot with every field cleared and kMinDeliveryBuffer zero bytes; its buffer keeps the
    // room it had.
    DeliveryPtr Take();

  private:
    friend struct SlotReturn;
    void Return(PendingDelivery* slot);

    std::vector<std::unique_ptr<PendingDelivery>> all_;
    std::vector<PendingDelivery*> free_;  // reserved for all_, so a return never allocates
};

// The FIFO: a ring of slots that also gives up one from its middle (a delivery whose target is
// busy is passed over) and keeps the order of the rest.
class DeliveryQueue {
  public:
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    void PushBack(DeliveryPtr delivery);
    // The `index`-th from the front; index < Size().
    const PendingDelivery& At(std::size_t index) const { return *ring_[Position(index)]; }
    // Removes the `index`-th from the front and gives it.
    DeliveryPtr Take(std::size_t index);
    // Removes, in order, those for which `drop` holds.
    template <typename Predicate>
    void EraseIf(Predicate drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            DeliveryPtr& delivery = ring_[Position(i)];
            if (drop(*delivery)) {
                delivery.reset();
            } else if (kept++ != i) {
                ring_[Position(kept - 1)] = std::move(delivery);
            }
        }
        size_ = kept;
    }

  private:
    std::size_t Position(std::size_t index) const { return (head_ + index) & (ring_.size() - 1); }

    std::vector<DeliveryPtr> ring_;  // a power of two long
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace host
