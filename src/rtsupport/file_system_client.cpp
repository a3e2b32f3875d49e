/*
 * Sends file requests to a manager object by synchronous calls and moves file data through a
 * shared region. A request first makes sure of the channel, which is the region, the manager's id
 * and the permission to attach; SetUpChannel builds it on demand. Exchange then makes the call,
 * and when that fails it drops the id but keeps the region. Failing requests return -1 and leave
 * their reason in lastError_, which a later success does not necessarily clear.
 */
#include "file_system_client.h"

#include <algorithm>
#include <cstring>

#include "file_names.h"
#include "fs_error.h"
#include "fs_requests.h"
#include "runtime/first_use.h"
#include "runtime/kernel_services.h"

namespace rtsupport {
namespace {

StaticInstance<FileSystemClient> fileSystemClient;

constexpr int32_t kShareWithManager = 2;

void CopyPath(const char* path, char (&field)[kFsPathField]) {
    // Clearing the field also supplies the terminating NUL, which the copy below leaves out.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, path, std::strlen(path));  // shorter than the field, checked before
}

}  // namespace

FileSystemClient& GetFileSystemClient() {
    return BuiltOnFirstUse<fileSystemClient>();
}

// Only forgets the region. A live one must be deleted first, or its id is lost.
void FileSystemClient::ForgetBuffer() {
    regionId_ = 0;
    buffer_ = nullptr;
    bufferSize_ = 0;
}

int32_t FileSystemClient::SetUpChannel(uint32_t size) {
    // Cleared first, so that a return from any failing step leaves the channel not ready.
    ready_ = false;
    lastError_ = kFsOk;
    // An unchanged size reuses the region. Zero always enters this branch, so the clearing below
    // never runs without a buffer.
    if (size != bufferSize_ || size == 0) {
        if (buffer_ != nullptr) {
            kernel::DeleteSharedMemoryRegion(regionId_);
            ForgetBuffer();
            // A new region has not been shared yet. Forgetting the id forces the steps below to
            // run again, where a known id would return early.
            managerId_ = kernel::kNoObjectId;
        }
        if (size == 0) {
            return 1;
        }
        int32_t regionId = 0;
        void* base = nullptr;
        if (kernel::NewSharedMemoryRegion(size, &regionId, &base) != 0 || base == nullptr) {
            ForgetBuffer();
            lastError_ = kFsNoTransferBuffer;
            return 0;
        }
        regionId_ = regionId;
        buffer_ = static_cast<unsigned char*>(base);
        bufferSize_ = size;
    }
    std::memset(buffer_, 0, bufferSize_);
    if (managerId_ != kernel::kNoObjectId) {
        ready_ = true;
        return 1;
    }
    int32_t managerId = kernel::kNoObjectId;
    if (kernel::FindObjectByName(kManagerName, &managerId) != 0) {
        managerId_ = kernel::kNoObjectId;
        lastError_ = kFsNoManager;
        return 0;
    }
    if (kernel::AllowToAttachMemoryRegion(regionId_, kShareWithManager) != 0) {
        managerId_ = kernel::kNoObjectId;
        lastError_ = kFsNoTransferBuffer;
        return 0;
    }
    // Stored only after both the lookup and the sharing succeeded, so a known id means the current
    // region is shared.
    managerId_ = managerId;
    ready_ = true;
    return 1;
}

bool FileSystemClient::ChannelReady() {
    return ready_ || SetUpChannel(kTransferBufferSize) == 1;
}

bool FileSystemClient::AcceptPath(const char* path) {
    if (path == nullptr) {
        Fail(kFsNoPath);
        return false;
    }
    if (IsInvalidName(path)) {
        Fail(kFsInvalidName);
        return false;
    }
    if (!ChannelReady()) {
        return false;
    }
    // A path that fills the whole field is refused too, since its NUL would have no room.
    if (std::strlen(path) >= kFsPathField) {
        Fail(kFsNameTooLong);
        return false;
    }
    return true;
}

bool FileSystemClient::Exchange(uint32_t code, const void* request, std::size_t requestSize,
                                void* reply, std::size_t replySize) {
    if (kernel::Call(managerId_, code, request, requestSize, reply, replySize) != 0) {
        lastError_ = kFsCallFailed;
        // Both must go: ready_ makes the next request run SetUpChannel, and the missing id makes
        // that look the manager up again instead of returning early.
        managerId_ = kernel::kNoObjectId;
        ready_ = false;
        return false;
    }
    return true;
}

int32_t FileSystemClient::Open(const char* path, int32_t flags) {
    if (!AcceptPath(path)) {
        return -1;
    }
    FsOpenRequest request{};
    CopyPath(path, request.path);
    request.flags = flags;
    // The region is named here; the later read and write requests do not carry its id.
    request.regionId = regionId_;
    request.bufferSize = bufferSize_;
    FsOpenReply reply;
    if (!Exchange(kFsOpen, request, reply)) {
        return -1;
    }
    if (reply.status != kFsOk) {
        return Fail(reply.status);
    }
    // Passed on as it is, a negative handle would look like a failure whose reason was never
    // recorded.
    if (reply.handle < 0) {
        return Fail(kFsNoHandle);
    }
    return reply.handle;
}

int32_t FileSystemClient::Stat(const char* path, FileInfo* info) {
    if (info == nullptr) {
        return Fail(kFsNullArgument);
    }
    if (!AcceptPath(path)) {
        return -1;
    }
    FsStatRequest request{};
    CopyPath(path, request.path);
    FsStatReply reply;
    if (!Exchange(kFsStat, request, reply)) {
        return -1;
    }
    if (reply.status != kFsOk) {
        return Fail(reply.status);
    }
    // Written only on success, so a failed Stat leaves the caller's record alone.
    info->size = reply.size;
    info->attributes = reply.attributes;
    info->isDirectory = reply.isDirectory;
    return 0;
}

int32_t FileSystemClient::Close(int32_t handle) {
    if (!ChannelReady()) {
        return -1;
    }
    const FsCloseRequest request{handle};
    FsCloseReply reply;
    if (!Exchange(kFsClose, request, reply)) {
        return -1;
    }
    return reply.status != kFsOk ? Fail(reply.status) : 0;
}

int32_t FileSystemClient::Seek(int32_t handle, int32_t offset, int32_t whence) {
    if (!ChannelReady()) {
        return -1;
    }
    const FsSeekRequest request{handle, offset, whence};
    FsSeekReply reply;
    if (!Exchange(kFsSeek, request, reply)) {
        return -1;
    }
    if (reply.status != kFsOk) {
        return Fail(reply.status);
    }
    // A negative position would read as a failure with no reason given.
    return reply.position < 0 ? Fail(kFsBadReply) : reply.position;
}

int32_t FileSystemClient::Read(int32_t handle, void* buffer, int32_t n) {
    return Transfer(kFsRead, handle, static_cast<unsigned char*>(buffer), nullptr, n);
}

int32_t FileSystemClient::Write(int32_t handle, const void* buffer, int32_t n) {
    return Transfer(kFsWrite, handle, nullptr, static_cast<const unsigned char*>(buffer), n);
}

int32_t FileSystemClient::Transfer(uint32_t code, int32_t handle, unsigned char* into,
                                   const unsigned char* from, int32_t n) {
    if (!ChannelReady()) {
        return -1;
    }
    if (handle < 0) {
        return Fail(kFsBadHandle);
    }
    // Comes before the pointer test, so moving 0 bytes with a null buffer succeeds, though a
    // negative handle still fails.
    if (n == 0) {
        return 0;
    }
    if (into == nullptr && from == nullptr) {
        return Fail(kFsNullArgument);
    }
    if (n < 0) {
        return Fail(kFsInvalidArgument);
    }
    int32_t total = 0;
    while (total < n) {
        // With a 16384-byte buffer, 40000 bytes go as 16384, 16384 and 7232.
        const uint32_t chunk = std::min(bufferSize_, static_cast<uint32_t>(n - total));
        if (from != nullptr) {
            std::memcpy(buffer_, from + total, chunk);
        }
        const FsTransferRequest request{handle, 0, chunk};
        FsTransferReply reply;
        // A failure in a later chunk returns -1, not the count so far, although earlier chunks
        // have already been moved.
        if (!Exchange(code, request, reply)) {
            return -1;
        }
        if (reply.status != kFsOk) {
            return Fail(reply.status);
        }
        // The caller's buffer holds only what was asked for: a count beyond it is not believed.
        if (reply.count < 0 || static_cast<uint32_t>(reply.count) > chunk) {
            return Fail(kFsBadReply);
        }
        if (into != nullptr) {
            std::memcpy(into + total, buffer_, static_cast<std::size_t>(reply.count));
        }
        total += reply.count;
        // A short chunk ends the transfer and its bytes still count. Without this, a reply of 0
        // bytes would repeat the same request for as long as it kept coming.
        if (static_cast<uint32_t>(reply.count) != chunk) {
            break;
        }
    }
    return total;
}

}  // namespace rtsupport
