// The command vector record at the start of its own shared memory region: a 192-byte header, n info
// records of 32 bytes, then n data blocks of 16 frames of 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct VCommandFrame {
    int32_t value;  // joint angle in micro-radians
    int32_t reserved;
};
static_assert(sizeof(VCommandFrame) == 8);
static_assert(offsetof(VCommandFrame, reserved) == 4);

inline constexpr int32_t kFramesPerBlock = 16;

struct VCommandInfo {
    int32_t type;  // 259: a joint-angle track
    int32_t primitiveId;
    int32_t reserved0;
    int32_t frameCount;
    int32_t frameSize;
    int32_t dataOffset;  // of its data block, from the record's start
    int32_t dataSize;
    int32_t unused;
};
static_assert(sizeof(VCommandInfo) == 32);
static_assert(offsetof(VCommandInfo, dataOffset) == 20);
static_assert(offsetof(VCommandInfo, primitiveId) == 4);
static_assert(offsetof(VCommandInfo, reserved0) == 8);
static_assert(offsetof(VCommandInfo, frameCount) == 12);
static_assert(offsetof(VCommandInfo, frameSize) == 16);
static_assert(offsetof(VCommandInfo, dataSize) == 24);
static_assert(offsetof(VCommandInfo, unused) == 28);

struct VCommandVectorHeader {
    int32_t regionId;
    int32_t reserved0;
    int32_t recordOffset;  // of the record within its region
    int32_t regionSize;
    int32_t kind;
    int32_t infoOffset;
    int32_t infoSize;
    int32_t infoCount;
    int32_t dataInUse;
    int32_t reserved1;
    int32_t reserved2[3];
    uint8_t unused[140];
};
static_assert(sizeof(VCommandVectorHeader) == 192);
static_assert(offsetof(VCommandVectorHeader, dataInUse) == 32);
static_assert(offsetof(VCommandVectorHeader, reserved2) == 40);
static_assert(offsetof(VCommandVectorHeader, reserved0) == 4);
static_assert(offsetof(VCommandVectorHeader, recordOffset) == 8);
static_assert(offsetof(VCommandVectorHeader, regionSize) == 12);
static_assert(offsetof(VCommandVectorHeader, kind) == 16);
static_assert(offsetof(VCommandVectorHeader, infoOffset) == 20);
static_assert(offsetof(VCommandVectorHeader, infoSize) == 24);
static_assert(offsetof(VCommandVectorHeader, infoCount) == 28);
static_assert(offsetof(VCommandVectorHeader, reserved1) == 36);
static_assert(offsetof(VCommandVectorHeader, unused) == 52);

struct VCommandVectorData {
    static constexpr int32_t kCommandJointAngles = 259;
    static constexpr int32_t kKind = 1024;
    static constexpr std::size_t kInfoSize = sizeof(VCommandInfo);
    static constexpr std::size_t kDataSize = kFramesPerBlock * sizeof(VCommandFrame);
    static constexpr std::size_t kBytesPerInfo = kInfoSize + kDataSize;

    // Bytes a record with `infoCount` info records takes.
    static constexpr std::size_t RecordSize(std::size_t infoCount) {
        return sizeof(VCommandVectorHeader) + kBytesPerInfo * infoCount;
    }

    // Info record `index`, or null when the record has no such info record. Inline: the frame
    // writer asks for every joint's record at every step.
    VCommandInfo* GetInfo(int32_t index) {
        if (!HasIndex(index)) {
            return nullptr;
        }
        return Infos() + index;
    }
    // The first info record, for a caller that keeps its indexes below `header.infoCount`.
    VCommandInfo* Infos() { return reinterpret_cast<VCommandInfo*>(Bytes() + sizeof header); }
    // The frames of data block `index`, or null when the record has no such block.
    VCommandFrame* GetData(int32_t index) {
        if (!HasIndex(index)) {
            return nullptr;
        }
        const std::size_t count = static_cast<std::size_t>(header.infoCount);
        return reinterpret_cast<VCommandFrame*>(Bytes() + sizeof header + kInfoSize * count +
                                                kDataSize * static_cast<std::size_t>(index));
    }

    VCommandVectorHeader header;

  private:
    bool HasIndex(int32_t index) const { return index >= 0 && index < header.infoCount; }
    unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(this); }
};
static_assert(sizeof(VCommandVectorData) == 192);
