// The requests the file system client sends to "FileSystemManager" and their replies: fixed
// records of little-endian 32-bit words. The request code is the selector of the Call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace rtsupport {

static_assert(std::endian::native == std::endian::little, "the records are sent as they lie");

enum FsRequestCode : uint32_t {
    kFsOpen = 1,
    kFsClose = 2,
    kFsRead = 3,
    kFsWrite = 4,
    kFsStat = 5,
    kFsSeek = 6,
};

inline constexpr std::size_t kFsPathField = 128;  // NUL-terminated; the last byte is always 0

// Open flags as the manager takes them.
inline constexpr int32_t kFsAccessRead = 0;
inline constexpr int32_t kFsAccessWrite = 1;
inline constexpr int32_t kFsAccessReadWrite = 2;
inline constexpr int32_t kFsAccessInvalid = 3;  // refused by the manager
inline constexpr int32_t kFsAppend = 8;
inline constexpr int32_t kFsCreate = 256;
inline constexpr int32_t kFsTruncate = 512;
inline constexpr int32_t kFsExclusive = 1024;

struct FsOpenRequest {
    char path[kFsPathField];
    int32_t flags;
    int32_t regionId;     // the transfer buffer
    uint32_t bufferSize;  // and its size
};
static_assert(sizeof(FsOpenRequest) == 140);
static_assert(offsetof(FsOpenRequest, flags) == 128);
static_assert(offsetof(FsOpenRequest, regionId) == 132);
static_assert(offsetof(FsOpenRequest, bufferSize) == 136);

struct FsOpenReply {
    int32_t status = 0;
    int32_t handle = -1;
};
static_assert(sizeof(FsOpenReply) == 8);
static_assert(offsetof(FsOpenReply, handle) == 4);

struct FsCloseRequest {
    int32_t handle;
};
static_assert(sizeof(FsCloseRequest) == 4);

struct FsCloseReply {
    int32_t status = 0;
};
static_assert(sizeof(FsCloseReply) == 4);

// Read and Write: the bytes travel at the start of the transfer buffer.
struct FsTransferRequest {
    int32_t handle;
    int32_t reserved;  // always 0
    uint32_t count;    // at most the transfer buffer's size
};
static_assert(sizeof(FsTransferRequest) == 12);
static_assert(offsetof(FsTransferRequest, count) == 8);
static_assert(offsetof(FsTransferRequest, reserved) == 4);

struct FsTransferReply {
    int32_t status = 0;
    int32_t count = 0;  // bytes placed in (Read) or taken from (Write) the transfer buffer
};
static_assert(sizeof(FsTransferReply) == 8);
static_assert(offsetof(FsTransferReply, count) == 4);

struct FsStatRequest {
    char path[kFsPathField];
};
static_assert(sizeof(FsStatRequest) == 128);

struct FsStatReply {
    int32_t status = 0;
    uint32_t size = 0;
    int32_t attributes = 0;  // the file's permission bits
    uint8_t isDirectory = 0;
    uint8_t unused[3] = {};
};
static_assert(sizeof(FsStatReply) == 16);
static_assert(offsetof(FsStatReply, attributes) == 8);
static_assert(offsetof(FsStatReply, isDirectory) == 12);
static_assert(offsetof(FsStatReply, size) == 4);
static_assert(offsetof(FsStatReply, unused) == 13);

struct FsSeekRequest {
    int32_t handle;
    int32_t offset;
    int32_t whence;  // as lseek got it
};
static_assert(sizeof(FsSeekRequest) == 12);
static_assert(offsetof(FsSeekRequest, offset) == 4);
static_assert(offsetof(FsSeekRequest, whence) == 8);

struct FsSeekReply {
    int32_t status = 0;
    int32_t position = 0;
};
static_assert(sizeof(FsSeekReply) == 8);
static_assert(offsetof(FsSeekReply, position) == 4);

}  // namespace rtsupport
