// Reads a command vector record out of the bytes of its region, checking every offset and count
// against those bytes first, so a malformed record is refused before any of it is used. Counts are
// bounded as well: however large the region, one record yields at most kMaxRecordsInUse tracks of
// kMaxFramesPerTrack frames.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host::effector {

// The frames one info record of type 259 commands to one joint.
struct JointTrack {
    int32_t primitiveId;
    std::vector<int32_t> angles;  // micro-radians, one per frame
};

struct CommandVector {
    std::vector<JointTrack> tracks;  // in info record order
};

struct ReadResult {
    bool ok = false;
    std::string error;  // why the record was refused, when it was
    CommandVector vector;
};

// `record` holds the bytes from the record's start to the end of what the notify named; the header
// must name `regionId` and `recordOffset` as where it lives.
ReadResult ReadCommandVector(std::span<const uint8_t> record, int32_t regionId,
                             uint32_t recordOffset);

}  // namespace host::effector
