/*
 * Routes each descriptor call to one of two back ends: the kernel console for 0 to 2, and the file
 * system client for the rest, with 3 subtracted to give the client's handle. Negative descriptors
 * are turned away before that split. A negative result from the client means failure, and its last
 * error then becomes errno. The path that open saves under the handle lets fstat answer through
 * stat until close clears it.
 */
#include "system_calls.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "console_line.h"
#include "file_system_client.h"
#include "fs_error.h"
#include "fs_requests.h"
#include "runtime/first_use.h"
#include "runtime/kernel_services.h"

namespace rtsupport {
namespace {

// The runtime library's errno values and stat modes.
constexpr int kErrorBadDescriptor = 9;
constexpr int kErrorInvalid = 22;
constexpr int kErrorTooManyOpen = 24;
constexpr mode_t kCharacterDevice = 0x2000;
constexpr mode_t kDirectoryMode = 0x41FF;    // directory, 0777
constexpr mode_t kRegularFileMode = 0x81FF;  // regular file, 0777
constexpr blksize_t kConsoleBlockSize = 1024;
constexpr blksize_t kFileBlockSize = 8192;

// The path each open handle was opened with (first byte 0: none), and the console input line.
struct DescriptorState {
    char openNames[kOpenNameSlots][kOpenNameSize] = {};
    ConsoleLine console;
};
// Built on first use and destroyed at program end, so paths saved in one run are gone in the next.
StaticInstance<DescriptorState> descriptorState;

DescriptorState& State() {
    return BuiltOnFirstUse<descriptorState>();
}

int FailWith(int error) {
    errno = error;
    return -1;
}

// Turns the client's last error into errno: a bad handle, code 4, gives 9, and a missing manager,
// code 7, gives 5.
int FailFrom(const FileSystemClient& client) {
    return FailWith(ErrnoFromFsError(client.LastError()));
}

// Negative descriptors pass this test too, so callers must check for them separately.
bool IsConsole(int fd) {
    return fd < kConsoleDescriptors;
}

// The open-name slot of a file descriptor, or null beyond the table.
char* OpenName(int fd) {
    // Expects a file descriptor of 3 or more, since a smaller one would give a negative index.
    // Descriptor 34 maps to the last slot, 31, and 35 yields null.
    const int handle = fd - kConsoleDescriptors;
    return handle < kOpenNameSlots ? State().openNames[handle] : nullptr;
}

}  // namespace

// The access mode is a value to compare, not a set of bits, while the other flags are tested and
// added one by one. O_WRONLY with O_CREAT and O_TRUNC becomes 1 + 256 + 512 = 769. Flags not
// tested here are dropped.
int TranslateOpenFlags(int flags) {
    // An access mode that is none of the three goes as it is, for the manager to refuse, rather
    // than quietly becoming a read.
    const int access = flags & O_ACCMODE;
    int translated = access == O_RDONLY   ? kFsAccessRead
                     : access == O_WRONLY ? kFsAccessWrite
                     : access == O_RDWR   ? kFsAccessReadWrite
                                          : kFsAccessInvalid;
    if ((flags & O_APPEND) != 0) {
        translated |= kFsAppend;
    }
    if ((flags & O_CREAT) != 0) {
        translated |= kFsCreate;
    }
    if ((flags & O_TRUNC) != 0) {
        translated |= kFsTruncate;
    }
    if ((flags & O_EXCL) != 0) {
        translated |= kFsExclusive;
    }
    return translated;
}

int open(const char* path, int flags, int) {
    FileSystemClient& client = GetFileSystemClient();
    const int32_t handle = client.Open(path, TranslateOpenFlags(flags));
    if (handle < 0) {
        return FailFrom(client);
    }
    if (handle >= kOpenNameSlots) {
        // No descriptor can name it: give it back rather than lose track of an open file.
        client.Close(handle);
        return FailWith(kErrorTooManyOpen);
    }
    // A successful Open has already refused null paths and those of 128 characters or more, so the
    // longest path, 127 characters and its terminator, just fills the slot.
    std::memcpy(State().openNames[handle], path, std::strlen(path) + 1);  // shorter than a slot
    return handle + kConsoleDescriptors;
}

int close(int fd) {
    if (fd < 0) {
        return FailWith(kErrorBadDescriptor);
    }
    if (IsConsole(fd)) {
        return 0;
    }
    // The name goes before the client is asked, so fstat refuses this descriptor even when the
    // close itself fails.
    if (char* name = OpenName(fd)) {
        name[0] = '\0';
    }
    FileSystemClient& client = GetFileSystemClient();
    return client.Close(fd - kConsoleDescriptors) < 0 ? FailFrom(client) : 0;
}

int read(int fd, void* buffer, int n) {
    if (fd < 0) {
        return FailWith(kErrorBadDescriptor);
    }
    if (IsConsole(fd)) {
        if (n < 0 || (buffer == nullptr && n > 0)) {
            return FailWith(kErrorInvalid);
        }
        // A console read makes one call for one character however large n is, and a zero-length
        // read does not touch the console line.
        return n == 0 ? 0 : State().console.NextCharacter(static_cast<char*>(buffer));
    }
    FileSystemClient& client = GetFileSystemClient();
    const int32_t moved = client.Read(fd - kConsoleDescriptors, buffer, n);
    return moved < 0 ? FailFrom(client) : moved;
}

int write(int fd, const void* buffer, int n) {
    if (fd < 0) {
        return FailWith(kErrorBadDescriptor);
    }
    if (IsConsole(fd)) {
        if (n < 0 || (buffer == nullptr && n > 0)) {
            return FailWith(kErrorInvalid);
        }
        return kernel::ConsoleWrite(buffer, static_cast<std::size_t>(n));
    }
    FileSystemClient& client = GetFileSystemClient();
    const int32_t moved = client.Write(fd - kConsoleDescriptors, buffer, n);
    return moved < 0 ? FailFrom(client) : moved;
}

int lseek(int fd, int offset, int whence) {
    if (fd < 0) {
        return FailWith(kErrorBadDescriptor);
    }
    if (IsConsole(fd)) {
        return 0;
    }
    FileSystemClient& client = GetFileSystemClient();
    const int32_t position = client.Seek(fd - kConsoleDescriptors, offset, whence);
    return position < 0 ? FailFrom(client) : position;
}

int isatty(int fd) {
    return fd >= 0 && IsConsole(fd) ? 1 : 0;
}

int fstat(int fd, struct stat* st) {
    if (fd < 0) {
        return FailWith(kErrorBadDescriptor);
    }
    if (IsConsole(fd)) {
        if (st != nullptr) {
            st->st_dev = 0;
            st->st_ino = 0;
            st->st_mode = kCharacterDevice;
            st->st_blksize = kConsoleBlockSize;
        }
        return 0;
    }
    // Files are looked up again by the path given to open, not by handle. An empty slot means the
    // descriptor is not open.
    const char* name = OpenName(fd);
    if (name == nullptr || name[0] == '\0') {
        return FailWith(kErrorBadDescriptor);
    }
    return rtsupport::stat(name, st);
}

int stat(const char* path, struct stat* st) {
    FileSystemClient& client = GetFileSystemClient();
    FileInfo info;
    if (client.Stat(path, &info) < 0) {
        return FailFrom(client);
    }
    if (st != nullptr) {
        st->st_dev = 0;
        st->st_ino = 0;
        // Permissions are reported as 0777 whatever attributes the manager gave; only the
        // directory flag chooses the mode.
        st->st_mode = info.isDirectory != 0 ? kDirectoryMode : kRegularFileMode;
        st->st_size = static_cast<off_t>(info.size);
        st->st_blksize = kFileBlockSize;
        // Counts 512-byte blocks, rounded up: 1000 bytes give 1511 / 512 = 2, and an empty file
        // gives 0. The sum is taken in 64 bits so that a size near the 32-bit limit cannot wrap.
        st->st_blocks = static_cast<blkcnt_t>((uint64_t{info.size} + 511) / 512);
    }
    return 0;
}

}  // namespace rtsupport
