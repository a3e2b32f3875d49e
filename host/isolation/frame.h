// The records that cross the socketpair between the kernel and an object running in a process of
// its own. Every datagram is one FrameHead followed by `payloadSize` bytes; a region's memfd
// travels beside a MapRegion frame as an SCM_RIGHTS descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/kernel_gate_table.h"

namespace host::isolation {

enum class FrameKind : uint32_t {
    // kernel -> child
    Prologue = 1,     // word[0]: minimum heap request
    Enter = 2,        // word[0]: selector; payload: the delivery buffer
    Teardown = 3,     // static destruction, then the child ends
    GateResult = 4,   // status; payload: the out buffers; word[]: block words of a system call
    MapRegion = 5,    // word[0]: region id, word[1]: size, word[2]: 1 when writable; fd attached
    UnmapRegion = 6,  // word[0]: region id
    NewBlock = 7,     // word[0]: size
    DeleteBlock = 8,  // address, word[0]: size
    // child -> kernel
    Gate = 20,        // word[0]: gate; argument[]: its words; payload: its in buffers
    SystemCall = 21,  // word[0]: class, word[1]: function; argument[]: block; payload: buffers
    EntryDone = 22,
    PrologueDone = 23,
    TeardownDone = 24,
    Mapped = 25,     // address: the view's base in the child, 0 when it could not map
    BlockMade = 26,  // address: the block in the child, 0 when there was no memory
    Loaded = 27,     // the first frame; status 0, payload: the module's report; else why not
};

inline constexpr std::size_t kFrameWords = 4;
inline constexpr std::size_t kFrameArguments = 10;  // the longest system call block

struct FrameHead {
    uint32_t kind;
    int32_t status;
    uint32_t payloadSize;
    uint32_t word[kFrameWords];
    uint32_t reserved;
    // Gate arguments and system call blocks, widened so the record is the same on every target.
    // Addresses in them are the child's own and mean nothing to the kernel's process.
    uint64_t argument[kFrameArguments];
    uint64_t address;  // a block or view base in the child's address space
};
static_assert(sizeof(FrameHead) == 120);
static_assert(offsetof(FrameHead, argument) == 32);
static_assert(offsetof(FrameHead, address) == 112);

// The largest payload: a 64 KiB message with the caller's reply buffer beside it.
inline constexpr std::size_t kMaxPayload = 2 * 64 * 1024 + 256;
inline constexpr std::size_t kMaxFrame = sizeof(FrameHead) + kMaxPayload;

}  // namespace host::isolation
