#include "allocation_counter.h"

#include <cstddef>

// glibc's own allocator, under the names it exports for exactly this use.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* address, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* address);
}

namespace bench {
namespace {

// One thread runs the kernel and every object; the counters need no atomics.
Side currentSide = Side::Host;
uint64_t counts[2] = {0, 0};

void Count() {
    ++counts[static_cast<int>(currentSide)];
}

}  // namespace

AllocationCounts Allocations() {
    return {counts[0], counts[1]};
}

SideScope::SideScope(Side side) : previous_(currentSide) {
    currentSide = side;
}
SideScope::~SideScope() {
    currentSide = previous_;
}

}  // namespace bench

// operator new of the standard library allocates through malloc, so these see every allocation.
extern "C" {
void* malloc(std::size_t size) {
    bench::Count();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    bench::Count();
    return __libc_calloc(count, size);
}
void* realloc(void* address, std::size_t size) {
    bench::Count();
    return __libc_realloc(address, size);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    bench::Count();
    *result = __libc_memalign(alignment, size);
    return *result != nullptr ? 0 : 12;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    bench::Count();
    return __libc_memalign(alignment, size);
}
void free(void* address) {
    __libc_free(address);
}
}
