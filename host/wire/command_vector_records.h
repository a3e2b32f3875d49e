// The host's own view of the command vector record that an object fills in shared memory and the
// effector service reads: a 192-byte header, info records of 32 bytes, data blocks of 8-byte
// frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::effector {

inline constexpr int32_t kJointAngleCommand = 259;  // info record type of a joint-angle track
inline constexpr std::size_t kHeaderSize = 192;
inline constexpr std::size_t kInfoRecordSize = 32;
// A data block holds 16 frames; the effector plays no longer track.
inline constexpr int32_t kMaxFramesPerTrack = 16;
// Far more than any robot has joints: what one record can make the host copy stays small.
inline constexpr int32_t kMaxRecordsInUse = 1024;

struct CommandVectorHeader {
    int32_t regionId;
    int32_t reserved0;
    int32_t recordOffset;  // of the record within its region
    int32_t regionSize;
    int32_t kind;  // 1024
    int32_t infoOffset;
    int32_t infoSize;
    int32_t infoCount;
    int32_t dataInUse;  // info records that carry a command
    int32_t reserved1;
    int32_t reserved2[3];
    uint8_t unused[140];
};
static_assert(sizeof(CommandVectorHeader) == kHeaderSize);
static_assert(offsetof(CommandVectorHeader, infoOffset) == 20);
static_assert(offsetof(CommandVectorHeader, dataInUse) == 32);
static_assert(offsetof(CommandVectorHeader, reserved0) == 4);
static_assert(offsetof(CommandVectorHeader, recordOffset) == 8);
static_assert(offsetof(CommandVectorHeader, regionSize) == 12);
static_assert(offsetof(CommandVectorHeader, kind) == 16);
static_assert(offsetof(CommandVectorHeader, infoSize) == 24);
static_assert(offsetof(CommandVectorHeader, infoCount) == 28);
static_assert(offsetof(CommandVectorHeader, reserved1) == 36);
static_assert(offsetof(CommandVectorHeader, reserved2) == 40);
static_assert(offsetof(CommandVectorHeader, unused) == 52);

struct CommandInfo {
    int32_t type;
    int32_t primitiveId;
    int32_t reserved0;
    int32_t frameCount;
    int32_t frameSize;   // the effector reads frames of kFrameSize bytes whatever this says
    int32_t dataOffset;  // of the data block, from the record's start
    int32_t dataSize;
    int32_t unused;
};
static_assert(sizeof(CommandInfo) == kInfoRecordSize);
static_assert(offsetof(CommandInfo, frameCount) == 12);
static_assert(offsetof(CommandInfo, dataOffset) == 20);
static_assert(offsetof(CommandInfo, primitiveId) == 4);
static_assert(offsetof(CommandInfo, reserved0) == 8);
static_assert(offsetof(CommandInfo, frameSize) == 16);
static_assert(offsetof(CommandInfo, dataSize) == 24);
static_assert(offsetof(CommandInfo, unused) == 28);

// The angle word, then a word this system leaves alone.
struct CommandFrame {
    int32_t value;  // joint angle in micro-radians
    int32_t reserved;
};
inline constexpr std::size_t kFrameSize = sizeof(CommandFrame);
static_assert(kFrameSize == 8);
static_assert(offsetof(CommandFrame, reserved) == 4);

}  // namespace host::effector
