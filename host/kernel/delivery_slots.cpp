#include "delivery_slots.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace host {

void SlotReturn::operator()(PendingDelivery* slot) const {
    slots->Return(slot);
}

DeliveryPtr DeliverySlots::Take() {
    if (free_.empty()) {
        all_.push_back(std::make_unique<PendingDelivery>());
        all_.back()->bytes.resize(kMinDeliveryBuffer);
        free_.reserve(all_.size());
        return DeliveryPtr(all_.back().get(), SlotReturn{this});
    }
    PendingDelivery* slot = free_.back();
    free_.pop_back();
    return DeliveryPtr(slot, SlotReturn{this});
}

void DeliverySlots::Return(PendingDelivery* slot) {
    std::vector<uint8_t> buffer = std::move(slot->bytes);
    // Nothing writes into a delivery's bytes but its filling, so only the message's own bytes
    // need zeroing again; the room of a larger message stays.
    std::memset(buffer.data(), 0, std::min({slot->size, buffer.size(), kMinDeliveryBuffer}));
    buffer.resize(kMinDeliveryBuffer);
    *slot = PendingDelivery{};
    slot->bytes = std::move(buffer);
    free_.push_back(slot);
}

void DeliveryQueue::PushBack(DeliveryPtr delivery) {
    if (size_ == ring_.size()) {
        std::vector<DeliveryPtr> larger(ring_.empty() ? 64 : ring_.size() * 2);
        for (std::size_t i = 0; i < size_; ++i) {
            larger[i] = std::move(ring_[Position(i)]);
        }
        ring_ = std::move(larger);
        head_ = 0;
    }
    ring_[Position(size_)] = std::move(delivery);
    ++size_;
}

DeliveryPtr DeliveryQueue::Take(std::size_t index) {
    DeliveryPtr taken = std::move(ring_[Position(index)]);
    // Those before it move one place back, so the front moves on by one.
    for (std::size_t i = index; i > 0; --i) {
        ring_[Position(i)] = std::move(ring_[Position(i - 1)]);
    }
    head_ = Position(1);
    --size_;
    return taken;
}

}  // namespace host
