/*
 * Finds info records and data blocks by byte arithmetic from the record's own address. Both
 * lookups take their bound from header.infoCount, so it must be set before either can return
 * anything but null.
 */
#include "command_vector_data.h"

namespace {

bool HasIndex(const VCommandVectorHeader& header, int32_t index) {
    return index >= 0 && index < header.infoCount;
}

}  // namespace

VCommandInfo* VCommandVectorData::GetInfo(int32_t index) {
    if (!HasIndex(header, index)) {
        return nullptr;
    }
    auto* base = reinterpret_cast<unsigned char*>(this);
    return reinterpret_cast<VCommandInfo*>(base + sizeof header +
                                           kInfoSize * static_cast<std::size_t>(index));
}

VCommandFrame* VCommandVectorData::GetData(int32_t index) {
    if (!HasIndex(header, index)) {
        return nullptr;
    }
    auto* base = reinterpret_cast<unsigned char*>(this);
    // The blocks start behind all info records, so their place depends on the count: with 2 info
    // records, block 1 is at 192 + 64 + 128 = 384.
    const std::size_t count = static_cast<std::size_t>(header.infoCount);
    return reinterpret_cast<VCommandFrame*>(base + sizeof header + kInfoSize * count +
                                            kDataSize * static_cast<std::size_t>(index));
}
