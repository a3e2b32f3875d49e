/*
 * Words the refusal for each check that fails in ReadCommandVector, setting only `error`: `ok`
 * keeps its initial false, and that is what tells the caller the record was refused.
 */
#include "command_vector_reader.h"

namespace host::effector::reader {

void RefuseShort(std::size_t size, ReadResult& result) {
    result.error = "record of " + std::to_string(size) + " bytes is shorter than its header";
}

void RefusePlace(int32_t namedRegion, int32_t namedOffset, ReadResult& result) {
    result.error = "header names region " + std::to_string(namedRegion) + " offset " +
                   std::to_string(namedOffset) + ", not where it lies";
}

void RefuseInfos(int32_t infoOffset, int32_t infoCount, int32_t infoSize, ReadResult& result) {
    result.error = "info records (offset " + std::to_string(infoOffset) + ", " +
                   std::to_string(infoCount) + " of " + std::to_string(infoSize) +
                   " bytes) do not fit the record";
}

// Also reached when `inUse` is within `infoCount` but above kMaxRecordsInUse, so the two numbers
// alone may look consistent.
void RefuseInUse(int32_t inUse, int32_t infoCount, ReadResult& result) {
    result.error = std::to_string(inUse) + " records in use out of " + std::to_string(infoCount);
}

// `index` counts info records of every type, skipped ones included: a joint track after two others
// is record 2.
void RefuseTrack(int32_t index, int32_t frames, int32_t dataSize, int32_t dataOffset,
                 ReadResult& result) {
    result.error = "info record " + std::to_string(index) + ": " + std::to_string(frames) +
                   " frames in a block of " + std::to_string(dataSize) + " bytes at offset " +
                   std::to_string(dataOffset) + " do not fit the record";
}

}  // namespace host::effector::reader
