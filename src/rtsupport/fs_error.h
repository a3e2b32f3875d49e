// Error codes of the file system client. The client's own failures and the manager's reply
// statuses share one code space and one translation into the runtime library's errno values.
#pragma once

#include <cstdint>

namespace rtsupport {

enum FsError : int32_t {
    kFsOk = 0,
    kFsInvalidName = 3,        // a character outside the allowed set
    kFsBadHandle = 4,          // a negative handle
    kFsNoManager = 7,          // "FileSystemManager" was not found
    kFsNoHandle = 8,           // an Open reply of success carried a negative handle
    kFsNullArgument = 9,       // a null data buffer or a null FileInfo
    kFsInvalidArgument = 10,   // a negative byte count
    kFsBadReply = 11,          // a reply count or position the request cannot have produced
    kFsCallFailed = 13,        // the kernel's Call failed
    kFsTooManyOpen = 14,       // a handle beyond the descriptor table
    kFsNameTooLong = 15,       // a path of 128 characters or more
    kFsNoPath = 16,            // a null path
    kFsNoTransferBuffer = 27,  // the transfer buffer cannot be created or shared
};

// The runtime library's errno value for `code`; 5 (EIO) for every code without its own.
int32_t ErrnoFromFsError(int32_t code);

}  // namespace rtsupport
