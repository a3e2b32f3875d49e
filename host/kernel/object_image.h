// A loaded object whose code and memory live outside the kernel's process (an isolated object).
// The kernel keeps its record, its requests and its regions exactly as for an object loaded in
// process; only running the code and mapping memory go through this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel_status.h"
#include "runtime/kernel_gate_table.h"

namespace host {

class Kernel;

class ObjectImage {
  public:
    virtual ~ObjectImage() = default;

    // Runs the prologue; the object's gates reach `kernel` as object `id` from now on.
    virtual void Start(Kernel& kernel, ObjectId id, const StartBlock& block) = 0;
    // Runs the entry for `selector` with the delivery buffer `bytes` and returns when it is done
    // or when its reply wait was suspended (the wait's system call got kWaitSuspended).
    virtual void Enter(uint32_t selector, std::span<const uint8_t> bytes) = 0;
    // Goes on with the entry whose reply wait was suspended: the wait's system call runs again
    // (its answer is in, or the wait is given up) and the entry runs on until it is done or its
    // next wait is suspended.
    virtual void ResumeWait() = 0;
    // Static destruction, then the image ends.
    virtual void End() = 0;

    // Memory in the object's own address space. Addresses are the object's, opaque here; null
    // when there is no memory (or the image is gone).
    virtual void* NewBlock(std::size_t size) = 0;
    virtual void DeleteBlock(void* address, std::size_t size) = 0;
    virtual void* MapRegion(int32_t regionId, int descriptor, std::size_t size, bool writable) = 0;
    virtual void UnmapRegion(int32_t regionId, void* base, std::size_t size) = 0;
};

}  // namespace host
