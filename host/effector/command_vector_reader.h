// Checks a command vector record in the bytes of its region, every offset and count against those
// bytes, before any of it is used. What the checks passed is kept by value (the record stays in
// memory its creator may still write), so the angles are later read only where they were checked
// to lie. Counts are bounded as well: however large the region, one record yields at most
// kMaxRecordsInUse tracks of kMaxFramesPerTrack frames.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "wire/command_vector_records.h"

namespace host::effector {

struct ReadResult {
    bool ok = false;
    std::string error;  // why the record was refused, when it was
};

// One info record of type 259: the frames it commands to one joint, where they lie.
struct JointTrack {
    int32_t primitiveId;
    int32_t frameCount;
    uint32_t dataOffset;  // of its data block, from the record's start
};

// The joint tracks of the last record checked, in info record order; filled in place, no heap.
class CommandTracks {
  public:
    std::span<const JointTrack> Tracks() const { return {tracks_.data(), count_}; }
    // The frames the vector spans: as many as its longest track has.
    int32_t FrameCount() const { return frameCount_; }
    // Where frame 0 of `track` lies; frame k is kFrameSize bytes further per k.
    const uint8_t* Frames(const JointTrack& track) const {
        return record_.data() + track.dataOffset;
    }
    // Frame `frame` of `track` in micro-radians; within the bytes the record was checked in.
    int32_t Angle(const JointTrack& track, int32_t frame) const {
        int32_t angle;
        std::memcpy(&angle, Frames(track) + frame * kFrameSize, sizeof angle);
        return angle;
    }

  private:
    friend ReadResult ReadCommandVector(std::span<const uint8_t> record, int32_t regionId,
                                        uint32_t recordOffset, CommandTracks& tracks);
    std::span<const uint8_t> record_;
    std::array<JointTrack, kMaxRecordsInUse> tracks_;
    std::size_t count_ = 0;
    int32_t frameCount_ = 0;
};

// `record` holds the bytes from the record's start to the end of what the notify named; the header
// must name `regionId` and `recordOffset` as where it lives. `tracks` holds the record's tracks
// when it is taken and nothing when it is refused.
ReadResult ReadCommandVector(std::span<const uint8_t> record, int32_t regionId,
                             uint32_t recordOffset, CommandTracks& tracks);

}  // namespace host::effector
