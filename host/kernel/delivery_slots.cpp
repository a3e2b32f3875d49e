/*
 * The slow paths of the delivery buffer, the slot pool and the FIFO ring, which run only when what
 * they hold is too small.
 */
#include "delivery_slots.h"

namespace host {

void DeliveryBuffer::MakeRoom(std::size_t size) {
    room_ = std::max(size, room_ + room_ / 2);
    bytes_ = std::make_unique<uint8_t[]>(room_);
    // The new array starts zeroed and Fill copies the whole message next.
    dirty_ = 0;
}

void DeliveryBuffer::CopyInPieces(uint8_t* to, const uint8_t* from, std::size_t size) {
    std::size_t at = 0;
    for (; at + kPiece <= size; at += kPiece) {
        std::memcpy(to + at, from + at, kPiece);
    }
    std::memcpy(to + at, from + at, size - at);
}

PendingDelivery& DeliverySlots::TakeNew() {
    all_.push_back(std::make_unique<PendingDelivery>());
    return *all_.back();
}

void DeliveryQueue::Grow() {
    const std::size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    auto larger = std::make_unique<PendingDelivery*[]>(capacity);
    // Read by the old mask, so a wrapped ring is laid out from index 0.
    for (std::size_t i = 0; i < size_; ++i) {
        larger[i] = ring_[Position(i)];
    }
    ring_ = std::move(larger);
    capacity_ = capacity;
    head_ = 0;
}

}  // namespace host
