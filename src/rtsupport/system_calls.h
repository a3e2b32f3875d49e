// The system-call functions at the bottom of the object's runtime library. Descriptors 0 to 2 are
// the kernel's console; 3 and up are files of "FileSystemManager" (descriptor = handle + 3).
// They live in their own namespace so that on a host they never stand in for the host C
// library's functions of the same names. Failures return -1 with errno set.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace rtsupport {

inline constexpr int kConsoleDescriptors = 3;
inline constexpr int kOpenNameSlots = 32;
inline constexpr std::size_t kOpenNameSize = 128;

// `flags` are the runtime library's O_* values; the mode is not used.
int open(const char* path, int flags, int mode = 0);
int close(int fd);
int read(int fd, void* buffer, int n);
int write(int fd, const void* buffer, int n);
int lseek(int fd, int offset, int whence);
int isatty(int fd);
int fstat(int fd, struct stat* st);
int stat(const char* path, struct stat* st);

// The manager's open flags for the runtime library's O_* `flags`.
int TranslateOpenFlags(int flags);

}  // namespace rtsupport
