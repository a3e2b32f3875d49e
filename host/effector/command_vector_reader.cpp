/*
 * Turns the raw bytes of one record into a list of joint tracks, or into a refusal with its
 * reason. The checks build on each other: the record's length makes the header readable, the
 * header bounds the info records, and each joint info record bounds its data block. The output is
 * emptied first and filled in for readers only after the last check, so a refusal at any step
 * leaves no tracks.
 */
#include "command_vector_reader.h"

#include <algorithm>
#include <cstddef>

namespace host::effector {
namespace {

// Copies instead of casting the pointer, so `offset` need not be aligned. It checks no bounds: the
// caller must have shown that the whole of T lies inside `bytes`.
template <typename T>
T ReadAt(std::span<const uint8_t> bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// True when [offset, offset + size) lies inside `bytes`; 64-bit arithmetic, no overflow.
bool Inside(std::span<const uint8_t> bytes, int64_t offset, int64_t size) {
    // An empty range right at the end passes.
    return offset >= 0 && size >= 0 && offset + size <= static_cast<int64_t>(bytes.size());
}

ReadResult Refuse(std::string why) {
    ReadResult result;
    result.error = std::move(why);
    return result;
}

}  // namespace

ReadResult ReadCommandVector(std::span<const uint8_t> record, int32_t regionId,
                             uint32_t recordOffset, CommandTracks& tracks) {
    // Old entries stay in the array; the zero count hides them.
    tracks.record_ = {};
    tracks.count_ = 0;
    tracks.frameCount_ = 0;
    if (record.size() < kHeaderSize) {
        return Refuse("record of " + std::to_string(record.size()) +
                      " bytes is shorter than its header");
    }
    // Field by field: a whole copy of the 192-byte header (or of each info record) would cost more
    // than the checks.
    const auto header = [record](std::size_t field) { return ReadAt<int32_t>(record, field); };
    const int32_t namedRegion = header(offsetof(CommandVectorHeader, regionId));
    const int32_t namedOffset = header(offsetof(CommandVectorHeader, recordOffset));
    // Compared as unsigned, so an offset of 2^31 or more still matches, though the message prints
    // it as negative.
    if (namedRegion != regionId || static_cast<uint32_t>(namedOffset) != recordOffset) {
        return Refuse("header names region " + std::to_string(namedRegion) + " offset " +
                      std::to_string(namedOffset) + ", not where it lies");
    }
    // Each field is read once into a local, so the value checked is the value used even if the
    // memory changes meanwhile.
    const int32_t infoOffset = header(offsetof(CommandVectorHeader, infoOffset));
    const int32_t infoSize = header(offsetof(CommandVectorHeader, infoSize));
    const int32_t infoCount = header(offsetof(CommandVectorHeader, infoCount));
    if (infoSize != static_cast<int32_t>(kInfoRecordSize) || infoCount < 0 ||
        !Inside(record, infoOffset, int64_t{infoCount} * int64_t{kInfoRecordSize})) {
        return Refuse("info records (offset " + std::to_string(infoOffset) + ", " +
                      std::to_string(infoCount) + " of " + std::to_string(infoSize) +
                      " bytes) do not fit the record");
    }
    const int32_t dataInUse = header(offsetof(CommandVectorHeader, dataInUse));
    // Zero in use is accepted and gives no tracks and no frames.
    if (dataInUse < 0 || dataInUse > infoCount || dataInUse > kMaxRecordsInUse) {
        return Refuse(std::to_string(dataInUse) + " records in use out of " +
                      std::to_string(infoCount));
    }
    std::size_t count = 0;
    int32_t frameCount = 0;
    for (int32_t i = 0; i < dataInUse; ++i) {
        const std::size_t at = static_cast<std::size_t>(infoOffset) + i * kInfoRecordSize;
        const auto info = [record, at](std::size_t field) {
            return ReadAt<int32_t>(record, at + field);
        };
        // Records of other types are passed over with their data blocks unchecked.
        if (info(offsetof(CommandInfo, type)) != kJointAngleCommand) {
            continue;
        }
        const int32_t frames = info(offsetof(CommandInfo, frameCount));
        const int32_t dataOffset = info(offsetof(CommandInfo, dataOffset));
        const int32_t dataSize = info(offsetof(CommandInfo, dataSize));
        // With 8-byte frames, 10 frames need 80 bytes: a block of 72 is refused, one of 96 taken.
        if (!Inside(record, dataOffset, dataSize) || frames < 0 || frames > kMaxFramesPerTrack ||
            int64_t{frames} * int64_t{kFrameSize} > dataSize) {
            return Refuse("info record " + std::to_string(i) + ": " + std::to_string(frames) +
                          " frames in a block of " + std::to_string(dataSize) +
                          " bytes at offset " + std::to_string(dataOffset) +
                          " do not fit the record");
        }
        // Cannot overrun the array, as dataInUse is at most kMaxRecordsInUse.
        tracks.tracks_[count++] = {info(offsetof(CommandInfo, primitiveId)), frames,
                                   static_cast<uint32_t>(dataOffset)};
        frameCount = std::max(frameCount, frames);
    }
    // Only a view: the tracks are usable while the region stays mapped.
    tracks.record_ = record;
    tracks.count_ = count;
    tracks.frameCount_ = frameCount;
    return {true, {}};
}

}  // namespace host::effector
