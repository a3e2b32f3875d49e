#include "command_vector_reader.h"

namespace host::effector {
namespace {

template <typename T>
T ReadAt(std::span<const uint8_t> bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// True when [offset, offset + size) lies inside `bytes`; 64-bit arithmetic, no overflow.
bool Inside(std::span<const uint8_t> bytes, int64_t offset, int64_t size) {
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
    tracks.record_ = {};
    tracks.count_ = 0;
    if (record.size() < kHeaderSize) {
        return Refuse("record of " + std::to_string(record.size()) +
                      " bytes is shorter than its header");
    }
    const auto header = ReadAt<CommandVectorHeader>(record, 0);
    if (header.regionId != regionId || static_cast<uint32_t>(header.recordOffset) != recordOffset) {
        return Refuse("header names region " + std::to_string(header.regionId) + " offset " +
                      std::to_string(header.recordOffset) + ", not where it lies");
    }
    if (header.infoSize != static_cast<int32_t>(kInfoRecordSize) || header.infoCount < 0 ||
        !Inside(record, header.infoOffset, int64_t{header.infoCount} * int64_t{kInfoRecordSize})) {
        return Refuse("info records (offset " + std::to_string(header.infoOffset) + ", " +
                      std::to_string(header.infoCount) + " of " + std::to_string(header.infoSize) +
                      " bytes) do not fit the record");
    }
    if (header.dataInUse < 0 || header.dataInUse > header.infoCount ||
        header.dataInUse > kMaxRecordsInUse) {
        return Refuse(std::to_string(header.dataInUse) + " records in use out of " +
                      std::to_string(header.infoCount));
    }
    std::size_t count = 0;
    for (int32_t i = 0; i < header.dataInUse; ++i) {
        const auto info = ReadAt<CommandInfo>(
            record, static_cast<std::size_t>(header.infoOffset) + i * kInfoRecordSize);
        if (info.type != kJointAngleCommand) {
            continue;
        }
        if (!Inside(record, info.dataOffset, info.dataSize) || info.frameCount < 0 ||
            info.frameCount > kMaxFramesPerTrack ||
            int64_t{info.frameCount} * int64_t{kFrameSize} > info.dataSize) {
            return Refuse("info record " + std::to_string(i) + ": " +
                          std::to_string(info.frameCount) + " frames in a block of " +
                          std::to_string(info.dataSize) + " bytes at offset " +
                          std::to_string(info.dataOffset) + " do not fit the record");
        }
        tracks.tracks_[count++] = {info.primitiveId, info.frameCount,
                                   static_cast<uint32_t>(info.dataOffset)};
    }
    tracks.record_ = record;
    tracks.count_ = count;
    return {true, {}};
}

}  // namespace host::effector
