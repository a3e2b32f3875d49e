// The walls of an isolated object's process, put up after its module is in place and before its
// first entry: no new privileges, an unprivileged user (when started as root), not dumpable,
// resource limits, and a seccomp filter that lets through only what the child's runtime needs
// (the table in sandbox.cpp, also in docs/isolation.md).
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace host::isolation {

// The descriptor of the child's socket to the kernel, the only one it may send and receive on.
inline constexpr int kChildSocket = 3;

// The limits the child runs under.
inline constexpr uint64_t kChildOpenFiles = 16;
inline constexpr uint64_t kChildCpuSeconds = 600;
// Address space beyond what the child holds when it enters the sandbox (not under the address
// sanitizer, whose shadow memory needs terabytes of address space).
inline constexpr uint64_t kChildExtraAddressSpace = uint64_t{2} << 30;
// The user and group of a child started by root.
inline constexpr uint32_t kChildUser = 65534;

enum class FilterState { Installed, Unavailable };

// In the child of `parent`: puts up every wall. Gives Unavailable when this system or emulator
// has no seccomp (the other walls stand all the same); ends the process when any other step
// fails or `parent` is gone.
FilterState EnterSandbox(pid_t parent);

// Whether a child here would run under the system-call filter (asked of a short-lived process).
bool SystemCallFilterAvailable();
// Whether the child's address space is limited in this build.
bool AddressSpaceLimited();

}  // namespace host::isolation
