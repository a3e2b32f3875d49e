#include "command_vector_reader.h"

namespace host::effector::reader {
namespace {

// True when [offset, offset + size) lies inside `bytes`; 64-bit arithmetic, no overflow.
bool Inside(std::span<const uint8_t> bytes, int64_t offset, int64_t size) {
    return offset >= 0 && size >= 0 && offset + size <= static_cast<int64_t>(bytes.size());
}

bool Refuse(ReadResult& result, std::string why) {
    result.error = std::move(why);
    return false;
}

}  // namespace

bool CheckHeader(std::span<const uint8_t> record, int32_t regionId, uint32_t recordOffset,
                 const uint8_t** infos, int32_t* inUse, ReadResult& result) {
    if (record.size() < kHeaderSize) {
        return Refuse(result, "record of " + std::to_string(record.size()) +
                                  " bytes is shorter than its header");
    }
    // Field by field: a whole copy of the 192-byte header would cost more than the checks.
    const auto header = [record](std::size_t field) {
        return ReadAt<int32_t>(record.data(), field);
    };
    const int32_t namedRegion = header(offsetof(CommandVectorHeader, regionId));
    const int32_t namedOffset = header(offsetof(CommandVectorHeader, recordOffset));
    if (namedRegion != regionId || static_cast<uint32_t>(namedOffset) != recordOffset) {
        return Refuse(result, "header names region " + std::to_string(namedRegion) + " offset " +
                                  std::to_string(namedOffset) + ", not where it lies");
    }
    const int32_t infoOffset = header(offsetof(CommandVectorHeader, infoOffset));
    const int32_t infoSize = header(offsetof(CommandVectorHeader, infoSize));
    const int32_t infoCount = header(offsetof(CommandVectorHeader, infoCount));
    if (infoSize != static_cast<int32_t>(kInfoRecordSize) || infoCount < 0 ||
        !Inside(record, infoOffset, int64_t{infoCount} * int64_t{kInfoRecordSize})) {
        return Refuse(result, "info records (offset " + std::to_string(infoOffset) + ", " +
                                  std::to_string(infoCount) + " of " + std::to_string(infoSize) +
                                  " bytes) do not fit the record");
    }
    const int32_t dataInUse = header(offsetof(CommandVectorHeader, dataInUse));
    if (dataInUse < 0 || dataInUse > infoCount || dataInUse > kMaxRecordsInUse) {
        return Refuse(result, std::to_string(dataInUse) + " records in use out of " +
                                  std::to_string(infoCount));
    }
    *infos = record.data() + infoOffset;
    *inUse = dataInUse;
    return true;
}

void RefuseTrack(int32_t index, int32_t frames, int32_t dataSize, int32_t dataOffset,
                 ReadResult& result) {
    Refuse(result, "info record " + std::to_string(index) + ": " + std::to_string(frames) +
                       " frames in a block of " + std::to_string(dataSize) + " bytes at offset " +
                       std::to_string(dataOffset) + " do not fit the record");
}

}  // namespace host::effector::reader
