// The effector's frames waiting to be played: a ring of fixed capacity, each frame the angles of
// the joints it commands and a bit per joint saying which those are.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "robot/joint_bank.h"

namespace host::effector {

struct QueuedFrame {
    uint32_t vector;     // index of its command vector in order of receipt
    uint32_t sub;        // its index within that vector
    uint16_t commanded;  // bit j set: angles[j] is commanded
    std::array<int32_t, JointBank::kJointCount> angles;

    bool Commands(std::size_t joint) const { return (commanded >> joint) & 1U; }
};
static_assert(JointBank::kJointCount <= 16, "one bit per joint in QueuedFrame::commanded");

template <std::size_t Capacity>
class FrameRing {
  public:
    static constexpr std::size_t kCapacity = Capacity;

    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    std::size_t Room() const { return Capacity - size_; }

    // `count` more frames at the back, for the caller to fill in every field of; count <= Room().
    void Grow(std::size_t count) { size_ += count; }
    // The `index`-th frame from the front; index < Size().
    QueuedFrame& operator[](std::size_t index) { return frames_[(head_ + index) % Capacity]; }
    // The frames from the `index`-th on that lie next to each other in memory, at most `count`;
    // index + count <= Size(). Fewer than `count` only where the ring wraps.
    std::span<QueuedFrame> Contiguous(std::size_t index, std::size_t count) {
        const std::size_t slot = (head_ + index) % Capacity;
        return {frames_.data() + slot, std::min(count, Capacity - slot)};
    }
    const QueuedFrame& Front() const { return frames_[head_]; }
    void PopFront() {
        head_ = (head_ + 1) % Capacity;
        --size_;
    }

  private:
    std::array<QueuedFrame, Capacity> frames_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace host::effector
