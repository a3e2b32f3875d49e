/*
 * Does the disk work for a record spool and keeps no state: the caller holds the descriptor and
 * picks the offsets. Reads and writes name their offset, so no file position is shared and an
 * earlier block can be read between two spills.
 */
#include "record_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace host::sim::spool_file {

int OpenUnnamed(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These three errors mean O_TMPFILE is not supported here; others, such as EACCES or ENOSPC,
    // would hit a named file too and go to the caller.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = (dir / ".spool.XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) {
        ::unlink(name.c_str());
    }
    return named;
}

int WriteAt(int fd, const void* bytes, std::size_t size, uint64_t offset) {
    const auto* at = static_cast<const char*>(bytes);
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote =
            ::pwrite(fd, at + done, size - done, static_cast<off_t>(offset + done));
        // A partial write continues where it stopped: 1000 of 4096 bytes leaves 3096 for offset +
        // 1000.
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote == 0 || errno != EINTR) {
            return wrote == 0 ? EIO : errno;
        }
    }
    return 0;
}

int ReadAt(int fd, void* bytes, std::size_t size, uint64_t offset) {
    auto* at = static_cast<char*>(bytes);
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, at + done, size - done, static_cast<off_t>(offset + done));
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            return got == 0 ? EIO : errno;
        }
    }
    return 0;
}

void Close(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

std::string Lost(const char* what, int error) {
    return std::string(what) + " could not be kept: " + std::strerror(error);
}

}  // namespace host::sim::spool_file
