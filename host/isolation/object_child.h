// The child's side of an isolated object: a gate table whose every gate and system call becomes a
// request to the kernel over the socket, and the loop that runs the prologue, the entries and the
// static teardown when the kernel says so.
#pragma once

#include <sys/types.h>

#include <string>

#include "runtime/kernel_gate_table.h"

namespace host::isolation {

// Exit statuses of a child that ends on its own.
inline constexpr int kChildDone = 0;
inline constexpr int kChildLostKernel = 90;  // the socket closed: the kernel is gone
inline constexpr int kChildBadFrame = 91;    // the kernel sent something out of turn
inline constexpr int kChildNoSandbox = 92;   // a wall of the sandbox could not be put up

// Runs in a freshly forked process: keeps only the standard streams and `socket`, drops every
// region mapping inherited from the parent, reports the module's record (or why it cannot run),
// enters the sandbox (sandbox.h) and serves `module` until its teardown. Never returns.
[[noreturn]] void RunObjectChild(const ObjectModule& module, int socket, pid_t parent);
// The same for the module of the object file at `path`, which this process loads.
[[noreturn]] void RunObjectFileChild(const std::string& path, int socket, pid_t parent);

}  // namespace host::isolation
