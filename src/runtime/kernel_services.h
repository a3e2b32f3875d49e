// Typed access to the kernel's gates and system calls. The rest of the object uses only these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel_gate_table.h"

// Filled by the loader before the prologue runs; all zero (no gates) until then.
extern KernelGateTable kernelGateTable;

namespace kernel {

// Status returned when the loader left a gate or the system call empty.
inline constexpr int32_t kGateMissing = -1;

inline constexpr int32_t kNoObjectId = -1;

int32_t RuntimeSetUp();
int32_t RuntimeTearDown();
int32_t Call(int32_t objectId, uint32_t selector, const void* request, std::size_t requestSize,
             void* reply, std::size_t replySize);
int32_t Send(int32_t objectId, uint32_t selector, const void* message, std::size_t size);
// `handle` is preset to (-1, 0) here; on 0 it names the answer for WaitForReply.
int32_t SendForReply(int32_t objectId, uint32_t selector, const void* message, std::size_t size,
                     ReplyHandle* handle);
int32_t Reply(const void* message, std::size_t size);
int32_t FindObjectByName(const char* name, int32_t* objectId);
int32_t GetMyObjectID(int32_t* objectId);
int32_t ExitFromEntry();
int32_t ExitFromPrologue();
int32_t AbortObject();
int32_t NewMemoryBlock(std::size_t size, void** address);
int32_t DeleteMemoryBlock(void* address);
int32_t NewSharedMemoryRegion(std::size_t size, int32_t* regionId, void** baseAddress);
int32_t AllowToAttachMemoryRegion(int32_t regionId, int32_t mode);
int32_t AttachMemoryRegion(int32_t regionId, void** baseAddress);
int32_t DetachMemoryRegion(int32_t regionId);
int32_t DeleteSharedMemoryRegion(int32_t regionId);
int32_t GetPageSize(std::size_t* pageSize);

// The generic system call; `block` ends with the result word (preset to 1 by the callers below).
int32_t SystemCall(int32_t callClass, int32_t function, KernelWord* block);

// Class 0, function 20, then (only if that gave 0) function 14. Returns the result word of 20.
KernelWord RegisterEntryTable(const EntryPair* table, int32_t count);
// Class 0, function 2: waits for the answer named by `handle`, copies up to `size` bytes into
// `buffer`. Returns the system call's status (0 when the answer arrived).
int32_t WaitForReply(const ReplyHandle& handle, void* buffer, std::size_t size);
// Class 16: console output of `length` bytes (returns the write's result), input of one character.
int32_t ConsoleWrite(const void* buffer, std::size_t length);
int32_t ConsoleRead(char* character);

}  // namespace kernel
