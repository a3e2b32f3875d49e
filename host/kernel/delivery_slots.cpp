#include "delivery_slots.h"

namespace host {

DeliveryPtr DeliverySlots::TakeNew() {
    all_.push_back(std::make_unique<PendingDelivery>());
    free_.resize(all_.size());
    return DeliveryPtr(all_.back().get(), SlotReturn{this});
}

void DeliveryQueue::Grow() {
    std::vector<DeliveryPtr> larger(ring_.empty() ? 64 : ring_.size() * 2);
    for (std::size_t i = 0; i < size_; ++i) {
        larger[i] = std::move(ring_[Position(i)]);
    }
    ring_ = std::move(larger);
    head_ = 0;
}

}  // namespace host
