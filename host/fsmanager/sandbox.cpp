/*
 * Opens and stats paths beneath one directory held as an O_PATH descriptor, and maps errno values
 * to status codes. Open strips the leading slashes, then asks openat2 to resolve the path, and
 * hands it to OpenStepwise when that call is not available or keeps losing to renames. Stat goes
 * through Open, so both follow the same rules. A root that cannot be opened leaves its reason in
 * problem_, and later calls fail with ENOENT.
 */
#include "sandbox.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "stepwise_open.h"
#include "wire/fs_records.h"

namespace host::fs {
namespace {

constexpr int kKernelAttempts = 8;

// The object's "/" is the sandbox's root.
const char* Relative(const char* path) {
    // RESOLVE_BENEATH refuses an absolute path with EXDEV, so the slashes go first: "//a/b"
    // becomes "a/b", and "/" or "" becomes ".".
    while (*path == '/') {
        ++path;
    }
    return *path == '\0' ? "." : path;
}

}  // namespace

Sandbox::Sandbox(const std::filesystem::path& root, Resolution resolution)
    : kernelResolves_(resolution == Resolution::kKernel) {
    std::error_code error;
    std::filesystem::create_directories(root, error);
    rootFd_ = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) {
        problem_ = "cannot open sandbox " + root.string() + ": " + std::strerror(errno);
    }
}

Sandbox::~Sandbox() {
    if (rootFd_ >= 0) {
        ::close(rootFd_);
    }
}

int Sandbox::Open(const char* path, int flags) const {
    if (rootFd_ < 0) {
        errno = ENOENT;
        return -1;
    }
    // openat2 answers EINVAL for a nonzero mode without a creating flag, so the mode is 0 unless
    // O_CREAT is set.
    const mode_t mode = (flags & O_CREAT) != 0 ? 0644 : 0;
    if (kernelResolves_) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.mode = mode;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        // RESOLVE_BENEATH gives EAGAIN whenever a rename anywhere on the machine races the
        // lookup: tried a few times, then this path is walked step by step instead.
        long fd = -1;
        for (int attempt = 0; attempt < kKernelAttempts; ++attempt) {
            do {
                fd = syscall(SYS_openat2, rootFd_, Relative(path), &how, sizeof how);
            } while (fd < 0 && errno == EINTR);
            if (fd >= 0 || errno != EAGAIN) {
                break;
            }
        }
        if (fd >= 0 || (errno != ENOSYS && errno != EAGAIN)) {
            return static_cast<int>(fd);
        }
        // Only ENOSYS turns the kernel route off for good; after EAGAIN this one path is walked
        // and the next Open tries openat2 again.
        kernelResolves_ = errno == EAGAIN;
    }
    return OpenStepwise(rootFd_, Relative(path), flags, mode);
}

bool Sandbox::Stat(const char* path, struct stat* info) const {
    const int fd = Open(path, O_PATH);
    if (fd < 0) {
        return false;
    }
    const bool done = ::fstat(fd, info) == 0;
    // close may overwrite errno, so the value fstat left is put back for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
    return done;
}

int32_t StatusFromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EXDEV:  // out of the sandbox
        case ELOOP:
            return kPermissionDenied;
        case ENOENT:
            return kNotFound;
        case EEXIST:
            return kExists;
        case EISDIR:
            return kIsDirectory;
        case EMFILE:
        case ENFILE:
            return kTooManyOpen;
        case ENAMETOOLONG:
            return kNameTooLong;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kNoSpace;
        case ENOTDIR:
            return kNotDirectory;
        case EROFS:
            return kReadOnly;
        case EBADF:
            return kBadHandle;
        case EINVAL:
            return kMalformed;
        default:
            return kIoError;
    }
}

}  // namespace host::fs
