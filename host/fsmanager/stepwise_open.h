// Opening a path beneath a directory without the kernel's help: one component at a time, each
// opened without following a link, and the links inside the directory followed by hand. The same
// refusals as a kernel-resolved open beneath the directory: EXDEV for any ".." above it and for
// every absolute link, ELOOP after too many links.
#pragma once

#include <sys/types.h>

namespace host::fs {

// The most links one resolution follows, as the kernel's own limit.
inline constexpr int kMaxLinksFollowed = 40;

// openat(2) of the relative `path` beneath the directory `rootFd` with `flags` (O_CLOEXEC added)
// and `mode`; the descriptor, or -1 with errno set.
int OpenStepwise(int rootFd, const char* path, int flags, mode_t mode);

}  // namespace host::fs
