// The host's own view of the file requests an object sends to "FileSystemManager": fixed records
// of little-endian 32-bit words, one per request code (the selector of the Call), and the statuses
// the manager answers with (the client's error codes).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace host::fs {

static_assert(std::endian::native == std::endian::little, "the records are read as they lie");

enum Code : uint32_t { kOpen = 1, kClose = 2, kRead = 3, kWrite = 4, kStat = 5, kSeek = 6 };

inline constexpr std::size_t kPathField = 128;  // NUL-terminated, last byte 0
inline constexpr std::size_t kMaxHandles = 32;

enum OpenFlag : int32_t {
    kAccessRead = 0,
    kAccessWrite = 1,
    kAccessReadWrite = 2,
    kAccessMask = 3,
    kAppend = 8,
    kCreate = 256,
    kTruncate = 512,
    kExclusive = 1024,
};

enum Status : int32_t {
    kOk = 0,
    kPermissionDenied = 1,  // also: a path that leads outside the sandbox
    kIoError = 5,
    kBadHandle = 4,
    kExists = 6,
    kMalformed = 10,  // a request of the wrong size or layout, or a value out of range
    kIsDirectory = 12,
    kTooManyOpen = 14,
    kNameTooLong = 15,
    kNotFound = 16,
    kNoSpace = 18,
    kNotDirectory = 19,
    kReadOnly = 26,
    kNoTransferBuffer = 27,
};

struct OpenRequest {
    char path[kPathField];
    int32_t flags;
    int32_t regionId;
    uint32_t bufferSize;
};
static_assert(sizeof(OpenRequest) == 140);
static_assert(offsetof(OpenRequest, flags) == 128);
static_assert(offsetof(OpenRequest, regionId) == 132);
static_assert(offsetof(OpenRequest, bufferSize) == 136);

struct OpenReply {
    int32_t status;
    int32_t handle;
};
static_assert(sizeof(OpenReply) == 8);
static_assert(offsetof(OpenReply, handle) == 4);

struct CloseRequest {
    int32_t handle;
};
static_assert(sizeof(CloseRequest) == 4);

struct CloseReply {
    int32_t status;
};
static_assert(sizeof(CloseReply) == 4);

struct TransferRequest {  // Read and Write
    int32_t handle;
    int32_t reserved;  // 0
    uint32_t count;
};
static_assert(sizeof(TransferRequest) == 12);
static_assert(offsetof(TransferRequest, count) == 8);
static_assert(offsetof(TransferRequest, reserved) == 4);

struct TransferReply {
    int32_t status;
    int32_t count;
};
static_assert(sizeof(TransferReply) == 8);
static_assert(offsetof(TransferReply, count) == 4);

struct StatRequest {
    char path[kPathField];
};
static_assert(sizeof(StatRequest) == 128);

struct StatReply {
    int32_t status;
    uint32_t size;
    int32_t attributes;  // permission bits
    uint8_t isDirectory;
    uint8_t unused[3];
};
static_assert(sizeof(StatReply) == 16);
static_assert(offsetof(StatReply, attributes) == 8);
static_assert(offsetof(StatReply, isDirectory) == 12);
static_assert(offsetof(StatReply, size) == 4);
static_assert(offsetof(StatReply, unused) == 13);

struct SeekRequest {
    int32_t handle;
    int32_t offset;
    int32_t whence;
};
static_assert(sizeof(SeekRequest) == 12);
static_assert(offsetof(SeekRequest, offset) == 4);
static_assert(offsetof(SeekRequest, whence) == 8);

struct SeekReply {
    int32_t status;
    int32_t position;
};
static_assert(sizeof(SeekReply) == 8);
static_assert(offsetof(SeekReply, position) == 4);

}  // namespace host::fs
