// Heap memory for the runtime library's allocator, from the kernel's memory blocks. There is no
// contiguous program break: every growth is a block of its own.
#pragma once

#include <cstddef>

namespace rtsupport {

// For n > 0 a new block of at least minimumHeapRequest bytes, or all bits set on failure; for
// n = 0 the end of the last block obtained (0 before the first); n < 0 fails: the heap never
// shrinks.
void* sbrk(std::ptrdiff_t n);

// The kernel's page size, or 4096 when it cannot tell.
int getpagesize();

// A zero-filled block of `length` bytes, or all bits set on failure; only the length is used.
void* mmap(void* address, std::size_t length, int protection, int flags, int descriptor,
           long offset);
// Gives back a block from mmap: 0, or -1 on failure. The length is not used.
int munmap(void* address, std::size_t length);

// The value sbrk and mmap return on failure.
void* HeapFailure();

}  // namespace rtsupport
