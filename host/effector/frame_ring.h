// The effector's frames waiting to be played: a ring of fixed capacity. Each frame knows its place
// in its command vector and has a bit per joint it commands; the angles are kept joint by joint,
// so that the frames of one track lie next to each other and are copied in as one run.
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
    uint16_t commanded;  // bit j set: the frame commands joint j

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

    // `count` more frames at the back, for the caller to fill in: every field, and the angles of
    // the joints they command; count <= Room().
    void Grow(std::size_t count) { size_ += count; }
    // The `index`-th frame from the front; index < Size().
    QueuedFrame& operator[](std::size_t index) { return frames_[(head_ + index) % Capacity]; }
    // The angles of `joint` in the frames from the `index`-th on that lie next to each other in
    // memory, at most `count`; index + count <= Size(). Fewer than `count` only where the ring
    // wraps.
    std::span<int32_t> Angles(std::size_t joint, std::size_t index, std::size_t count) {
        const std::size_t slot = (head_ + index) % Capacity;
        return {angles_[joint].data() + slot, std::min(count, Capacity - slot)};
    }
    const QueuedFrame& Front() const { return frames_[head_]; }
    // The front frame's angle of a joint it commands.
    int32_t FrontAngle(std::size_t joint) const { return angles_[joint][head_]; }
    void PopFront() {
        head_ = (head_ + 1) % Capacity;
        --size_;
    }

  private:
    std::array<QueuedFrame, Capacity> frames_{};
    std::array<std::array<int32_t, Capacity>, JointBank::kJointCount> angles_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace host::effector
