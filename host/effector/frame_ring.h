// The effector's frames waiting to be played: a ring of fixed capacity. Each frame knows its place
// in its command vector and has a bit per joint it commands; the angles are kept joint by joint,
// so that the frames of one track lie next to each other and are copied in as one run. Past its
// capacity the ring has spare slots, which no queued frame ever uses: the next vector's angles
// are written there while its record is still being checked, and become frames only when it is
// taken whole.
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
    uint16_t sub;        // its index within that vector (a vector spans at most 16 frames)
    uint16_t commanded;  // bit j set: the frame commands joint j

    bool Commands(std::size_t joint) const { return (commanded >> joint) & 1U; }
};
static_assert(JointBank::kJointCount <= 16, "one bit per joint in QueuedFrame::commanded");
static_assert(sizeof(QueuedFrame) == 8, "a frame's fields are written as one word");

template <std::size_t Capacity, std::size_t Spare>
class FrameRing {
  public:
    static constexpr std::size_t kSlots = Capacity + Spare;

    // The slots past the queued frames, Spare of them, from slot `slot` on: the first `beforeEnd`
    // before the ring's end, the rest from its start.
    struct Back {
        std::size_t slot;
        std::size_t beforeEnd;
    };

    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    std::size_t Room() const { return Capacity - size_; }

    Back Spares() const {
        const std::size_t slot = (head_ + size_) % kSlots;
        return {slot, std::min(Spare, kSlots - slot)};
    }
    // The first `count` spare slots become frames at the back; their fields and the angles of the
    // joints they command must have been written; count <= Room().
    void Grow(std::size_t count) { size_ += count; }
    // The frame in `slot`, and the angles of `joint` over every slot.
    QueuedFrame& FrameAt(std::size_t slot) { return frames_[slot]; }
    int32_t* AnglesOf(std::size_t joint) { return angles_[joint].data(); }
    const QueuedFrame& Front() const { return frames_[head_]; }
    // The front frame's angle of a joint it commands.
    int32_t FrontAngle(std::size_t joint) const { return angles_[joint][head_]; }
    void PopFront() {
        head_ = head_ + 1 == kSlots ? 0 : head_ + 1;
        --size_;
    }
    void Clear() { size_ = 0; }

  private:
    std::array<QueuedFrame, kSlots> frames_{};
    std::array<std::array<int32_t, kSlots>, JointBank::kJointCount> angles_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace host::effector
