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

#include "builtin_object.h"
#include "kernel_status.h"
#include "object_table.h"

namespace host {

// A delivery's bytes. A message is seen zero-filled to at least kMinDeliveryBuffer bytes; the
// buffer is used again, so a fill zeroes only those bytes of that minimum the message before it
// wrote and this one does not, and room for a larger message, once made, stays.
class DeliveryBuffer {
  public:
    DeliveryBuffer() = default;
    DeliveryBuffer(const DeliveryBuffer&) = delete;
    DeliveryBuffer& operator=(const DeliveryBuffer&) = delete;

    // Gives the message and the zeros after it, as an entry reads them (valid until the next fill).
    std::span<const uint8_t> Fill(const void* message, std::size_t size) {
        if (size > room_) [[unlikely]] {
            MakeRoom(size);
        }
        Copy(bytes_.get(), static_cast<const uint8_t*>(message), size);
        if (dirty_ > size) {
            std::memset(bytes_.get() + size, 0, dirty_ - size);
        }
        dirty_ = std::min(size, kMinDeliveryBuffer);
        return {bytes_.get(), std::max(size, kMinDeliveryBuffer)};
    }
    std::size_t Room() const { return room_; }

  private:
    // Messages of 16 to 32 bytes, most of what objects send (notifies, ready reports), as two
    // 16-byte moves that may overlap: inline, where the library's copy is a call that first
    // works out the size's class.
    static void Copy(uint8_t* to, const uint8_t* from, std::size_t size) {
        constexpr std::size_t kHalf = 16;
        if (size - kHalf <= kHalf) {
            std::memcpy(to, from, kHalf);
            std::memcpy(to + size - kHalf, from + size - kHalf, kHalf);
        } else if (ShortPageDistance(to, from) && size >= kPiecewiseFrom) [[unlikely]] {
            CopyInPieces(to, from, size);
        } else if (size > 0) {
            std::memcpy(to, from, size);
        }
    }
    // The library copies large blocks with the string-move instruction, which on some x86 parts
    // runs many times slower when the destination lies just past the source within a 4 KiB page
    // (a 4 KiB message measured 1.4 µs where it takes 70 ns): such a copy is made in 64-byte
    // pieces instead, which that case does not slow.
    static constexpr std::size_t kPiecewiseFrom = 1024;
    static constexpr std::size_t kPiece = 64;
    static bool ShortPageDistance(const uint8_t* to, const uint8_t* from) {
        const auto distance =
            (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from)) % 4096;
        return distance != 0 && distance < kPiece;
    }
    [[gnu::noinline]] static void CopyInPieces(uint8_t* to, const uint8_t* from, std::size_t size);
    // A new, zeroed buffer for at least `size` bytes, larger by half again so that sizes growing a
    // little at a time do not each allocate.
    [[gnu::noinline]] void MakeRoom(std::size_t size);

    std::unique_ptr<uint8_t[]> bytes_ = std::make_unique<uint8_t[]>(kMinDeliveryBuffer);
    std::size_t room_ = kMinDeliveryBuffer;
    std::size_t dirty_ = 0;  // the leading bytes of the minimum that may not be zero
};

// Everything about a pending delivery but what its entry sees.
struct DeliveryFields {
    enum class Kind : uint8_t { Message, Reply };
    enum class Answer : uint8_t { None, Call, Handle };

    uint64_t seq = 0;
    // The record of `to`, looked up once when the message was sent: an object's pending deliveries
    // are dropped before its record goes.
    KernelObject* target = nullptr;
    // Together, so that a new delivery clears them in one store.
    Kind kind = Kind::Message;
    Answer answer = Answer::None;
    bool replied = false;
    bool exited = false;
    bool resumable = false;  // from the FIFO to an object in a process of its own
    bool suspended = false;  // its entry's reply wait goes on from the kernel's loop
    // Each read only where the flags above say it was set: kept from an earlier delivery otherwise.
    int32_t handle = 0;  // SendForReply handle of this request (Answer::Handle) or answer
    int32_t replyStatus = kKernelOk;  // an answer's: kNoAnswer when the request was abandoned
    int32_t awaitedHandle = 0;        // the request its suspended wait is for
    void* replyBuffer = nullptr;      // for a Call: where the answer goes, cut to its capacity
    std::size_t replyCapacity = 0;
};

// A pending delivery is the view its entry gets (sender, target, selector, bytes, size), kept
// up to date as it is filled, so that handing it over builds nothing.
struct PendingDelivery : Delivery, DeliveryFields {
    // Sets every field that a delivery of `kind` reads whatever it is; the bytes are filled next.
    void Start(Kind kind, uint64_t seq, ObjectId from, ObjectId to, uint32_t selector) {
        this->seq = seq;
        this->from = from;
        this->to = to;
        this->selector = selector;
        this->kind = kind;
        answer = Answer::None;
        replied = false;
        exited = false;
        resumable = false;
        suspended = false;
        expectsReply = false;
    }
    void Fill(const void* message, std::size_t size) {
        bytes = buffer.Fill(message, size);
        this->size = size;
    }
    // Sets `answer` and, with it, whether the entry sees that one is expected.
    void Expect(Answer answer) {
        this->answer = answer;
        expectsReply = answer != Answer::None;
    }
    // The message alone, without the zeros after it.
    std::span<const uint8_t> Message() const { return bytes.first(size); }

    DeliveryBuffer buffer;
    PendingDelivery* nextFree = nullptr;  // while in its pool's free list
};

class DeliverySlots;

// Gives a slot back to its pool when its owner lets go of it.
struct SlotReturn {
    DeliverySlots* slots = nullptr;
    inline void operator()(PendingDelivery* slot) const;
};
using DeliveryPtr = std::unique_ptr<PendingDelivery, SlotReturn>;

// The slots, given back to a free list threaded through them. On the paths every message takes a
// slot is taken and given back by hand (one that an exception carries past its Return is only
// left unused: the pool still owns it); one held across longer work is owned by a DeliveryPtr.
class DeliverySlots {
  public:
    DeliverySlots() = default;
    DeliverySlots(const DeliverySlots&) = delete;
    DeliverySlots& operator=(const DeliverySlots&) = delete;

    // A slot for its taker to Start; its buffer keeps what it had until it is filled.
    PendingDelivery& Take() {
        PendingDelivery* slot = free_;
        if (slot == nullptr) [[unlikely]] {
            return TakeNew();
        }
        free_ = slot->nextFree;
        return *slot;
    }
    void Return(PendingDelivery& slot) {
        slot.nextFree = free_;
        free_ = &slot;
    }
    DeliveryPtr Owned(PendingDelivery& slot) { return DeliveryPtr(&slot, SlotReturn{this}); }

  private:
    [[gnu::noinline]] PendingDelivery& TakeNew();

    std::vector<std::unique_ptr<PendingDelivery>> all_;
    PendingDelivery* free_ = nullptr;  // the last returned, which lists the one before it
};

// The FIFO: a ring of slots of one pool that also gives up one from its middle (a delivery whose
// target is busy is passed over) and keeps the order of the rest. A slot taken out is its taker's
// to give back.
class DeliveryQueue {
  public:
    explicit DeliveryQueue(DeliverySlots& slots) : slots_(slots) {}
    DeliveryQueue(const DeliveryQueue&) = delete;
    DeliveryQueue& operator=(const DeliveryQueue&) = delete;

    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    void PushBack(PendingDelivery& delivery) {
        if (size_ == capacity_) [[unlikely]] {
            Grow();
        }
        ring_[Position(size_)] = &delivery;
        ++size_;
    }
    // The `index`-th from the front; index < Size().
    const PendingDelivery& At(std::size_t index) const { return *ring_[Position(index)]; }
    const PendingDelivery& Front() const { return *ring_[head_]; }
    // Removes the front and gives it; the queue is not empty.
    PendingDelivery& TakeFront() {
        PendingDelivery& taken = *ring_[head_];
        head_ = Position(1);
        --size_;
        return taken;
    }
    // Removes the `index`-th from the front and gives it.
    PendingDelivery& Take(std::size_t index) {
        PendingDelivery& taken = *ring_[Position(index)];
        // Those before it move one place back, so the front moves on by one.
        for (std::size_t i = index; i > 0; --i) {
            ring_[Position(i)] = ring_[Position(i - 1)];
        }
        head_ = Position(1);
        --size_;
        return taken;
    }
    // Removes, in order, those for which `drop` holds, and gives them back to the pool.
    template <typename Predicate>
    void EraseIf(Predicate drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            PendingDelivery* delivery = ring_[Position(i)];
            if (drop(*delivery)) {
                slots_.Return(*delivery);
            } else {
                ring_[Position(kept++)] = delivery;
            }
        }
        size_ = kept;
    }

  private:
    [[gnu::noinline]] void Grow();
    std::size_t Position(std::size_t index) const { return (head_ + index) & (capacity_ - 1); }

    DeliverySlots& slots_;
    std::unique_ptr<PendingDelivery*[]> ring_;
    std::size_t capacity_ = 0;  // a power of two
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

void SlotReturn::operator()(PendingDelivery* slot) const {
    slots->Return(*slot);
}

}  // namespace host
