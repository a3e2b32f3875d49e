/*
 * Answers the allocator with separate kernel memory blocks. sbrk keeps just the end of its latest
 * block, in state built on first use, while mmap and munmap deal with the kernel directly and
 * leave that state alone.
 */
#include "heap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/first_use.h"
#include "runtime/kernel_services.h"

namespace rtsupport {
namespace {

struct HeapState {
    std::uintptr_t heapEnd = 0;  // end of the block sbrk obtained last
};
StaticInstance<HeapState> heapState;

constexpr int kFallbackPageSize = 4096;

}  // namespace

void* HeapFailure() {
    return reinterpret_cast<void*>(~std::uintptr_t{0});
}

void* sbrk(std::ptrdiff_t n) {
    HeapState& state = BuiltOnFirstUse<heapState>();
    if (n == 0) {
        return reinterpret_cast<void*>(state.heapEnd);
    }
    if (n < 0) {
        return HeapFailure();
    }
    // Small requests grow to the heap minimum: with the default of 16384, asking for 100 bytes
    // obtains 16384, and the recorded end counts all of them.
    const std::size_t size = std::max(static_cast<std::size_t>(n), std::size_t{minimumHeapRequest});
    void* block = nullptr;
    if (kernel::NewMemoryBlock(size, &block) != 0 || block == nullptr) {
        return HeapFailure();
    }
    state.heapEnd = reinterpret_cast<std::uintptr_t>(block) + size;
    return block;
}

int getpagesize() {
    std::size_t size = 0;
    // A size of 0 or one too large for int also gets the fallback.
    if (kernel::GetPageSize(&size) != 0 || size == 0 || size > INT32_MAX) {
        return kFallbackPageSize;
    }
    return static_cast<int>(size);
}

void* mmap(void*, std::size_t length, int, int, int, long) {
    void* block = nullptr;
    if (kernel::NewMemoryBlock(length, &block) != 0 || block == nullptr) {
        return HeapFailure();
    }
    std::memset(block, 0, length);
    return block;
}

int munmap(void* address, std::size_t) {
    return kernel::DeleteMemoryBlock(address) == 0 ? 0 : -1;
}

}  // namespace rtsupport
