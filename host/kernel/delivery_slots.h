// Pending deliveries in slots that are used again: a message takes a slot (and the buffer that slot
// kept from before) instead of a new record and a new buffer, and the FIFO of slots is a ring.
// Both grow only past the most the kernel ever held at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "kernel_status.h"

namespace host {

// A delivery's bytes. A message is seen zero-filled to at least kMinDeliveryBuffer bytes; the
// buffer is used again, so a fill zeroes only those bytes of that minimum the message before it
// wrote and this one does not, and room for a larger message, once made, stays.
class DeliveryBuffer {
  public:
    void Fill(const void* message, std::size_t size) {
        if (size > bytes_.size()) {
            bytes_.resize(size);
        }
        if (size > 0) {
            std::memcpy(bytes_.data(), message, size);
        }
        if (dirty_ > size) {
            std::memset(bytes_.data() + size, 0, dirty_ - size);
        }
        dirty_ = std::min(size, kMinDeliveryBuffer);
        size_ = size;
    }
    std::size_t Size() const { return size_; }
    // The message and the zeros after it, as an entry reads it.
    std::span<const uint8_t> Padded() const {
        return {bytes_.data(), std::max(size_, kMinDeliveryBuffer)};
    }
    // The message alone.
    std::span<const uint8_t> Message() const { return {bytes_.data(), size_}; }
    std::size_t Room() const { return bytes_.size(); }

  private:
    std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kMinDeliveryBuffer);
    std::size_t size_ = 0;
    std::size_t dirty_ = 0;  // the leading bytes of the minimum that may not be zero
};

// Everything about a pending delivery but its bytes, cleared whole when its slot is given back.
struct DeliveryFields {
    enum class Kind { Message, Reply };
    enum class Answer { None, Call, Handle };

    Kind kind = Kind::Message;
    uint64_t seq = 0;
    ObjectId from = 0;
    ObjectId to = 0;
    uint32_t selector = 0;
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

struct PendingDelivery : DeliveryFields {
    DeliveryBuffer bytes;
};

class DeliverySlots;

// Gives a slot back to its pool when its owner lets go of it.
struct SlotReturn {
    DeliverySlots* slots = nullptr;
    inline void operator()(PendingDelivery* slot) const;
};
using DeliveryPtr = std::unique_ptr<PendingDelivery, SlotReturn>;

class DeliverySlots {
  public:
    DeliverySlots() = default;
    DeliverySlots(const DeliverySlots&) = delete;
    DeliverySlots& operator=(const DeliverySlots&) = delete;

    // A slot with every field cleared; its buffer keeps what it had until it is filled.
    DeliveryPtr Take() {
        if (freeCount_ == 0) {
            return TakeNew();
        }
        return DeliveryPtr(free_[--freeCount_], SlotReturn{this});
    }

  private:
    friend struct SlotReturn;
    DeliveryPtr TakeNew();
    // Small enough to inline wherever a slot is let go of: there is always room in free_.
    void Return(PendingDelivery* slot) {
        static_cast<DeliveryFields&>(*slot) = DeliveryFields{};
        free_[freeCount_++] = slot;
    }

    std::vector<std::unique_ptr<PendingDelivery>> all_;
    // As long as all_, so a return never allocates; the first freeCount_ are free.
    std::vector<PendingDelivery*> free_;
    std::size_t freeCount_ = 0;
};

// The FIFO: a ring of slots that also gives up one from its middle (a delivery whose target is
// busy is passed over) and keeps the order of the rest.
class DeliveryQueue {
  public:
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    void PushBack(DeliveryPtr delivery) {
        if (size_ == ring_.size()) {
            Grow();
        }
        ring_[Position(size_)] = std::move(delivery);
        ++size_;
    }
    // The `index`-th from the front; index < Size().
    const PendingDelivery& At(std::size_t index) const { return *ring_[Position(index)]; }
    // Removes the `index`-th from the front and gives it.
    DeliveryPtr Take(std::size_t index) {
        DeliveryPtr taken = std::move(ring_[Position(index)]);
        // Those before it move one place back, so the front moves on by one.
        for (std::size_t i = index; i > 0; --i) {
            ring_[Position(i)] = std::move(ring_[Position(i - 1)]);
        }
        head_ = Position(1);
        --size_;
        return taken;
    }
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
    void Grow();
    std::size_t Position(std::size_t index) const { return (head_ + index) & (ring_.size() - 1); }

    std::vector<DeliveryPtr> ring_;  // a power of two long
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

void SlotReturn::operator()(PendingDelivery* slot) const {
    slots->Return(slot);
}

}  // namespace host
