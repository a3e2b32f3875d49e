/*
 * Carries out the objects' open, close, read, write, stat and seek requests as POSIX calls on
 * files below the sandbox directory. Receive picks a handler from the request's record type and
 * sends back the reply record it returns; a handler checks the record before it acts on a file.
 * Open ties a slot of files_ to a host descriptor, the calling object and an attached view of its
 * transfer buffer. The slot's index is the handle, which later requests must name from the same
 * object. Release gives up descriptor, view and slot together.
 */
#include "file_system_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ostream>

#include "kernel/kernel.h"
#include "wire/decode.h"

namespace host {
namespace {

// Open refuses a request with a bit outside this mask. A new flag belongs both here and in
// HostOpenFlags: missing here it is refused, missing there it passes without effect.
constexpr int32_t kKnownOpenFlags =
    fs::kAccessMask | fs::kAppend | fs::kCreate | fs::kTruncate | fs::kExclusive;

// Looking at the last byte is enough: when it is NUL, reading the path as a C string stops inside
// the field, wherever an earlier NUL may end it.
bool Terminated(const char (&path)[fs::kPathField]) {
    return path[fs::kPathField - 1] == '\0';
}

// A path as it may appear in the log: control characters shown as '?'.
std::string Printable(const char* path) {
    std::string text = path;
    for (char& c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, count as
        // below 0x20, and turn every non-ASCII name into question marks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return "\"" + text + "\"";
}

// The access mode is a value under the mask and is compared whole; the other flags are single
// tests added on top. Write access with create and truncate becomes O_WRONLY | O_CREAT | O_TRUNC,
// plus the two flags every open gets.
int HostOpenFlags(int32_t flags) {
    const int32_t access = flags & fs::kAccessMask;
    int host = access == fs::kAccessWrite       ? O_WRONLY
               : access == fs::kAccessReadWrite ? O_RDWR
                                                : O_RDONLY;
    host |= (flags & fs::kAppend) != 0 ? O_APPEND : 0;
    host |= (flags & fs::kCreate) != 0 ? O_CREAT : 0;
    host |= (flags & fs::kTruncate) != 0 ? O_TRUNC : 0;
    host |= (flags & fs::kExclusive) != 0 ? O_EXCL : 0;
    // Never wait on a FIFO or a device someone placed in the sandbox; only regular files pass.
    return host | O_NONBLOCK | O_NOCTTY;
}

}  // namespace

FileSystemManager::FileSystemManager(Kernel& kernel, const std::filesystem::path& sandbox,
                                     fs::Resolution resolution)
    : kernel_(kernel),
      sandbox_(sandbox, resolution),
      self_(kernel.AddBuiltin(std::string(kName), *this)) {
    // A sandbox problem does not stop the registration: the manager still answers, and Open
    // refuses each well-formed request with the same text.
    if (!sandbox_.Problem().empty() && kernel_.Log() != nullptr) {
        *kernel_.Log() << kName << ": " << sandbox_.Problem() << '\n';
    }
}

FileSystemManager::~FileSystemManager() {
    // The kernel drops the manager's views with everything else; only the files are ours to close.
    for (const auto& file : files_) {
        if (file) {
            ::close(file->fd);
        }
    }
}

// Counts the slots in use, which can include files of owners already gone, since those are
// released only during an Open.
std::size_t FileSystemManager::OpenCount() const {
    std::size_t count = 0;
    for (const auto& file : files_) {
        count += file ? 1 : 0;
    }
    return count;
}

// Receive dereferences the result of this same lookup unchecked, so the two must keep using the
// same table.
bool FileSystemManager::HasEntry(uint32_t selector) const {
    return wire::FindRequestEntry(kName, selector) != nullptr;
}

void FileSystemManager::Receive(const Delivery& delivery) {
    // Dropped before any handler runs: an Open done here would take a slot whose handle nobody
    // learns.
    if (!delivery.expectsReply) {
        Refuse(fs::kMalformed, delivery, "it was sent without waiting for an answer");
        return;
    }
    // Generic because each handler returns its own record type; the reply goes out as that
    // record's raw bytes, with its size taken from the type.
    const auto answer = [this](const auto& reply) { kernel_.Reply(self_, &reply, sizeof reply); };
    switch (wire::FindRequestEntry(kName, delivery.selector)->request) {
        case wire::Record::FileOpen:
            answer(Open(delivery));
            break;
        case wire::Record::FileClose:
            answer(Close(delivery));
            break;
        case wire::Record::FileTransfer:
            answer(Transfer(delivery));
            break;
        case wire::Record::FileStat:
            answer(Stat(delivery));
            break;
        case wire::Record::FileSeek:
            answer(Seek(delivery));
            break;
        default:
            break;  // the kernel delivers only the selectors HasEntry accepts
    }
}

// Hands `status` back unchanged, so a handler can log and set its reply in one expression.
// Outcomes a program meets in normal use, such as a bad handle, are returned without coming
// through here.
int32_t FileSystemManager::Refuse(int32_t status, const Delivery& delivery,
                                  const std::string& why) const {
    if (std::ostream* log = kernel_.Log()) {
        *log << kName << ": request " << delivery.selector << " from object " << delivery.from
             << " refused (status " << status << "): " << why << '\n';
    }
    return status;
}

fs::OpenReply FileSystemManager::Open(const Delivery& delivery) {
    // The handle stays -1 on every failing path; only the last step of a successful open replaces
    // it.
    fs::OpenReply reply{fs::kOk, -1};
    const auto request = wire::Decode<fs::OpenRequest>(delivery.bytes, delivery.size);
    if (!request) {
        reply.status = Refuse(fs::kMalformed, delivery,
                              std::to_string(delivery.size) + " bytes, an Open takes 140");
        return reply;
    }
    if (!Terminated(request->path)) {
        reply.status = Refuse(fs::kMalformed, delivery, "the path is not NUL-terminated");
        return reply;
    }
    // The mode with all mask bits set is refused here because HostOpenFlags would quietly treat it
    // as read-only.
    if ((request->flags & ~kKnownOpenFlags) != 0 ||
        (request->flags & fs::kAccessMask) == fs::kAccessMask) {
        reply.status = Refuse(fs::kMalformed, delivery,
                              "unknown open flags " + std::to_string(request->flags));
        return reply;
    }
    if (!sandbox_.Problem().empty()) {
        reply.status = Refuse(fs::kNotFound, delivery, sandbox_.Problem());
        return reply;
    }
    // Must come before the search below, so that slots held by vanished objects are found free.
    ReleaseFilesOfGoneOwners();
    std::size_t slot = 0;
    while (slot < files_.size() && files_[slot]) {
        ++slot;
    }
    if (slot == files_.size()) {
        reply.status = fs::kTooManyOpen;
        return reply;
    }
    // The buffer is attached before the file is opened, so an unusable buffer cannot leave a file
    // created or truncated. From here on, every failure has to give the view back, which `fail`
    // does.
    if (const int32_t status = AttachBuffer(delivery.from, request->regionId, request->bufferSize);
        status != fs::kOk) {
        reply.status = Refuse(status, delivery,
                              "transfer buffer " + std::to_string(request->regionId) + " of " +
                                  std::to_string(request->bufferSize) + " bytes is not usable");
        return reply;
    }
    // Undoes AttachBuffer and sets the status. A null `why` marks an ordinary failure, which is
    // not logged.
    const auto fail = [&](int32_t status, const char* why) {
        kernel_.DetachMemoryRegion(self_, request->regionId);
        reply.status =
            why == nullptr ? status : Refuse(status, delivery, Printable(request->path) + why);
    };
    const int fd = sandbox_.Open(request->path, HostOpenFlags(request->flags));
    if (fd < 0) {
        // Copied at once, because the detaching and logging in `fail` may overwrite errno.
        const int error = errno;
        fail(fs::StatusFromErrno(error), error == EXDEV ? " leads outside the sandbox" : nullptr);
        return reply;
    }
    // Asks about the descriptor, not the path, so the file checked is the one kept even if the
    // name is replaced meanwhile.
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // A directory can be opened read-only without an error, so it has to be caught here. When
        // fstat failed, `info` says nothing and the general refusal applies.
        if (known && S_ISDIR(info.st_mode)) {
            fail(fs::kIsDirectory, nullptr);
        } else {
            fail(fs::kPermissionDenied, " is not a regular file");
        }
        return reply;
    }
    // The lowest free slot is taken, so handles are reused: with 0, 1 and 2 open, closing 1 makes
    // the next open return 1.
    files_[slot] = OpenFile{fd, delivery.from, request->regionId, request->bufferSize};
    reply.handle = static_cast<int32_t>(slot);
    return reply;
}

// On kOk the view stays attached and the caller must see to its detaching; on any other status
// nothing is left attached.
int32_t FileSystemManager::AttachBuffer(ObjectId caller, int32_t regionId, uint32_t size) {
    void* base = nullptr;
    std::size_t viewSize = 0;
    // Only a region the caller itself can see: file data never goes into someone else's memory.
    if (size == 0 || !kernel_.Regions().ViewOf(caller, regionId, &base, &viewSize)) {
        return fs::kNoTransferBuffer;
    }
    if (kernel_.AttachMemoryRegion(self_, regionId, &base) != kKernelOk) {
        return fs::kNoTransferBuffer;
    }
    // The size is held against the manager's own view, the one transfers go through. A 4096-byte
    // view with a claimed buffer of 8192 is detached again and gives kMalformed.
    if (!kernel_.Regions().ViewOf(self_, regionId, &base, &viewSize) || size > viewSize) {
        kernel_.DetachMemoryRegion(self_, regionId);
        return fs::kMalformed;
    }
    return fs::kOk;
}

// A handle out of range, a free slot and another object's file all give null, so the caller cannot
// tell them apart. The pointer is good until the slot is released.
FileSystemManager::OpenFile* FileSystemManager::FileOf(ObjectId caller, int32_t handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= files_.size()) {
        return nullptr;
    }
    auto& file = files_[static_cast<std::size_t>(handle)];
    return file && file->owner == caller ? &*file : nullptr;
}

// The view is looked up for each transfer instead of being kept in OpenFile, so a region that has
// gone since the open gives null, not a stale address.
unsigned char* FileSystemManager::BufferOf(const OpenFile& file, uint32_t count) {
    void* base = nullptr;
    std::size_t viewSize = 0;
    if (count > file.bufferSize ||
        !kernel_.Regions().ViewOf(self_, file.regionId, &base, &viewSize) || count > viewSize) {
        return nullptr;
    }
    return static_cast<unsigned char*>(base);
}

// The slot must be in use. It is reset last, since the descriptor and region id are read from it.
void FileSystemManager::Release(std::size_t handle) {
    ::close(files_[handle]->fd);
    kernel_.DetachMemoryRegion(self_, files_[handle]->regionId);
    files_[handle].reset();
}

void FileSystemManager::ReleaseFilesOfGoneOwners() {
    for (std::size_t handle = 0; handle < files_.size(); ++handle) {
        // An owner whose id has no name left in the kernel counts as gone.
        if (files_[handle] && kernel_.NameOf(files_[handle]->owner).empty()) {
            Release(handle);
        }
    }
}

fs::CloseReply FileSystemManager::Close(const Delivery& delivery) {
    const auto request = wire::Decode<fs::CloseRequest>(delivery.bytes, delivery.size);
    if (!request) {
        return {Refuse(fs::kMalformed, delivery,
                       std::to_string(delivery.size) + " bytes, a Close takes 4")};
    }
    // FileOf also proves the handle in range and its slot in use, which Release relies on.
    if (FileOf(delivery.from, request->handle) == nullptr) {
        return {fs::kBadHandle};
    }
    Release(static_cast<std::size_t>(request->handle));
    return {fs::kOk};
}

fs::TransferReply FileSystemManager::Transfer(const Delivery& delivery) {
    fs::TransferReply reply{fs::kOk, 0};
    const auto request = wire::Decode<fs::TransferRequest>(delivery.bytes, delivery.size);
    if (!request || request->reserved != 0) {
        reply.status =
            Refuse(fs::kMalformed, delivery,
                   request ? "the second word is not 0"
                           : std::to_string(delivery.size) + " bytes, a transfer takes 12");
        return reply;
    }
    OpenFile* file = FileOf(delivery.from, request->handle);
    if (file == nullptr) {
        reply.status = fs::kBadHandle;
        return reply;
    }
    // BufferOf tests this too, but would report it as a missing buffer; here the caller learns
    // that its count was wrong.
    if (request->count > file->bufferSize) {
        reply.status = Refuse(fs::kMalformed, delivery,
                              std::to_string(request->count) + " bytes do not fit the " +
                                  std::to_string(file->bufferSize) + "-byte transfer buffer");
        return reply;
    }
    unsigned char* buffer = BufferOf(*file, request->count);
    if (buffer == nullptr) {
        reply.status = Refuse(fs::kNoTransferBuffer, delivery, "the transfer buffer is gone");
        return reply;
    }
    const bool reading = delivery.selector == fs::kRead;
    std::size_t done = 0;
    // Repeats until the count is met, an error occurs or nothing more moves. A read of 100 bytes
    // with 60 left in the file gets 60, then 0, and answers kOk with 60. A count of 0 skips the
    // loop and answers 0.
    while (done < request->count) {
        const std::size_t left = request->count - done;
        const ssize_t moved = reading ? ::read(file->fd, buffer + done, left)
                                      : ::write(file->fd, buffer + done, left);
        // A signal arrived before anything moved, so the same piece is tried again.
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        // An error after some bytes have moved leaves the status at kOk, and the shorter count
        // shows how far the transfer got.
        if (moved < 0 && done == 0) {
            reply.status = fs::StatusFromErrno(errno);
        }
        if (moved <= 0) {
            break;
        }
        done += static_cast<std::size_t>(moved);
    }
    reply.count = static_cast<int32_t>(done);
    return reply;
}

fs::StatReply FileSystemManager::Stat(const Delivery& delivery) {
    fs::StatReply reply{};
    const auto request = wire::Decode<fs::StatRequest>(delivery.bytes, delivery.size);
    if (!request || !Terminated(request->path)) {
        reply.status = Refuse(fs::kMalformed, delivery,
                              request ? "the path is not NUL-terminated"
                                      : std::to_string(delivery.size) + " bytes, a Stat takes 128");
        return reply;
    }
    struct stat info {};
    if (!sandbox_.Stat(request->path, &info)) {
        const int error = errno;
        reply.status = error == EXDEV
                           ? Refuse(fs::kPermissionDenied, delivery,
                                    Printable(request->path) + " leads outside the sandbox")
                           : fs::StatusFromErrno(error);
        return reply;
    }
    // The reply has 32 bits for the size: 4294967295 still passes, 4294967296 is refused rather
    // than cut to 0.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > UINT32_MAX) {
        reply.status = Refuse(fs::kIoError, delivery, "the size does not fit 32 bits");
        return reply;
    }
    reply.size = static_cast<uint32_t>(info.st_size);
    // Keeps the permission bits only, so a mode of 0100644 is sent as 0644; the file type is lost
    // here, hence the separate directory field.
    reply.attributes = static_cast<int32_t>(info.st_mode & 0777);
    reply.isDirectory = S_ISDIR(info.st_mode) ? 1 : 0;
    return reply;
}

fs::SeekReply FileSystemManager::Seek(const Delivery& delivery) {
    fs::SeekReply reply{fs::kOk, 0};
    const auto request = wire::Decode<fs::SeekRequest>(delivery.bytes, delivery.size);
    // `whence` goes to lseek unchanged, so requests use the host's numbering, and values past
    // SEEK_END that some systems add are refused.
    if (!request || request->whence < SEEK_SET || request->whence > SEEK_END) {
        reply.status = Refuse(fs::kMalformed, delivery,
                              request ? "whence " + std::to_string(request->whence)
                                      : std::to_string(delivery.size) + " bytes, a Seek takes 12");
        return reply;
    }
    OpenFile* file = FileOf(delivery.from, request->handle);
    if (file == nullptr) {
        reply.status = fs::kBadHandle;
        return reply;
    }
    // Remembered so that a seek with an unreportable result can be taken back.
    const off_t before = ::lseek(file->fd, 0, SEEK_CUR);
    const off_t position = ::lseek(file->fd, request->offset, request->whence);
    if (position < 0) {
        reply.status = fs::StatusFromErrno(errno);
        return reply;
    }
    // The reply's position is a signed 32-bit number. From 2000000100, seeking 2000000000 further
    // reaches 4000000100, above 2147483647, so the file goes back to 2000000100 and the request
    // fails. A failed lseek above needs no such step, as it does not move the position.
    if (position > INT32_MAX) {
        ::lseek(file->fd, before, SEEK_SET);
        reply.status = fs::kMalformed;
        return reply;
    }
    reply.position = static_cast<int32_t>(position);
    return reply;
}

}  // namespace host
