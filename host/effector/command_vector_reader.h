// Checks a command vector record in the bytes of its region, every offset and count against those
// bytes, before any of it is used. Each joint track is handed over as soon as its own checks have
// passed, for its frames to be copied out at once: the record stays in memory its creator may
// still write, so its frames are read once, where they were checked to lie. A record refused at a
// later track has handed over the tracks before it, so the caller keeps what it is given apart
// until the whole record is taken. Counts are bounded as well: however large the region, one
// record yields at most kMaxRecordsInUse tracks of kMaxFramesPerTrack frames.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "wire/command_vector_records.h"

namespace host::effector {

struct ReadResult {
    bool ok = false;
    int32_t frameCount = 0;  // the frames the vector spans, as many as its longest track has
    std::string error;       // why the record was refused, when it was
};

// One info record of type 259: the frames it commands to one joint.
struct JointTrack {
    int32_t primitiveId;
    int32_t frameCount;
    const uint8_t* frames;  // frame 0; frame k is kFrameSize bytes further per k

    // Frame `frame` in micro-radians.
    int32_t Angle(int32_t frame) const {
        int32_t angle;
        std::memcpy(&angle, frames + frame * kFrameSize, sizeof angle);
        return angle;
    }
};

namespace reader {

template <typename T>
T ReadAt(const uint8_t* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Why a record is refused, into `result`: out of line, as only a broken record comes here.
void RefuseShort(std::size_t size, ReadResult& result);
void RefusePlace(int32_t namedRegion, int32_t namedOffset, ReadResult& result);
void RefuseInfos(int32_t infoOffset, int32_t infoCount, int32_t infoSize, ReadResult& result);
void RefuseInUse(int32_t inUse, int32_t infoCount, ReadResult& result);
void RefuseTrack(int32_t index, int32_t frames, int32_t dataSize, int32_t dataOffset,
                 ReadResult& result);

}  // namespace reader

// `record` holds the bytes from the record's start to the end of what the notify named. Calls
// `take(track)` for each joint track in info record order, as soon as it is checked.
template <typename TakeTrack>
ReadResult ReadCommandVector(std::span<const uint8_t> record, int32_t regionId,
                             uint32_t recordOffset, TakeTrack&& take) {
    ReadResult result;  // the one returned, built in place
    const uint8_t* const bytes = record.data();
    const auto size = static_cast<int64_t>(record.size());
    if (record.size() < kHeaderSize) [[unlikely]] {
        reader::RefuseShort(record.size(), result);
        return result;
    }
    // Field by field: a whole copy of the 192-byte header (or of each info record) would cost
    // more than the checks.
    const auto header = [bytes](std::size_t field) {
        return reader::ReadAt<int32_t>(bytes, field);
    };
    const int32_t namedRegion = header(offsetof(CommandVectorHeader, regionId));
    const int32_t namedOffset = header(offsetof(CommandVectorHeader, recordOffset));
    if (namedRegion != regionId || static_cast<uint32_t>(namedOffset) != recordOffset)
        [[unlikely]] {
        reader::RefusePlace(namedRegion, namedOffset, result);
        return result;
    }
    const int32_t infoOffset = header(offsetof(CommandVectorHeader, infoOffset));
    const int32_t infoSize = header(offsetof(CommandVectorHeader, infoSize));
    const int32_t infoCount = header(offsetof(CommandVectorHeader, infoCount));
    // 64-bit sums: no overflow.
    if (infoSize != static_cast<int32_t>(kInfoRecordSize) || infoCount < 0 || infoOffset < 0 ||
        infoOffset + int64_t{infoCount} * int64_t{kInfoRecordSize} > size) [[unlikely]] {
        reader::RefuseInfos(infoOffset, infoCount, infoSize, result);
        return result;
    }
    const int32_t inUse = header(offsetof(CommandVectorHeader, dataInUse));
    if (inUse < 0 || inUse > infoCount || inUse > kMaxRecordsInUse) [[unlikely]] {
        reader::RefuseInUse(inUse, infoCount, result);
        return result;
    }
    const uint8_t* const first = bytes + infoOffset;
    const uint8_t* const end = first + static_cast<std::size_t>(inUse) * kInfoRecordSize;
    int32_t frameCount = 0;
    for (const uint8_t* info = first; info != end; info += kInfoRecordSize) {
        if (reader::ReadAt<int32_t>(info, offsetof(CommandInfo, type)) != kJointAngleCommand) {
            continue;
        }
        const auto frames = reader::ReadAt<int32_t>(info, offsetof(CommandInfo, frameCount));
        const auto dataOffset = reader::ReadAt<int32_t>(info, offsetof(CommandInfo, dataOffset));
        const auto dataSize = reader::ReadAt<int32_t>(info, offsetof(CommandInfo, dataSize));
        // The block inside the record (64-bit sums, no overflow) and the frames inside the block.
        if (dataOffset < 0 || dataSize < 0 || int64_t{dataOffset} + dataSize > size ||
            static_cast<uint32_t>(frames) > static_cast<uint32_t>(kMaxFramesPerTrack) ||
            frames * static_cast<int32_t>(kFrameSize) > dataSize) [[unlikely]] {
            reader::RefuseTrack(static_cast<int32_t>((info - first) / kInfoRecordSize), frames,
                                dataSize, dataOffset, result);
            return result;
        }
        take(JointTrack{reader::ReadAt<int32_t>(info, offsetof(CommandInfo, primitiveId)), frames,
                        bytes + dataOffset});
        frameCount = std::max(frameCount, frames);
    }
    result.ok = true;
    result.frameCount = frameCount;
    return result;
}

}  // namespace host::effector
