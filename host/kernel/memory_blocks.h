// Private memory blocks of objects: anonymous page-granular mappings, each owned by the object
// that asked for it and unmapped when it deletes the block or goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "kernel_log.h"
#include "kernel_status.h"
#include "object_table.h"

namespace host {

class MemoryBlocks {
  public:
    MemoryBlocks(const ObjectTable& objects, const KernelLog& log) : objects_(objects), log_(log) {}
    ~MemoryBlocks();
    MemoryBlocks(const MemoryBlocks&) = delete;
    MemoryBlocks& operator=(const MemoryBlocks&) = delete;

    // The largest block one call may ask for.
    static constexpr std::size_t kMaxBlockSize = std::size_t{1} << 30;

    int32_t New(ObjectId owner, std::size_t size, void** address);
    int32_t Delete(ObjectId owner, void* address);
    // Unmaps every block of an object that goes away.
    void ForgetObject(ObjectId owner);

  private:
    // Where the owner's memory is: in its image when it runs elsewhere, else here.
    ObjectImage* ImageOf(ObjectId owner) const;
    void Unmap(ObjectId owner, void* address, std::size_t size);

    const ObjectTable& objects_;
    const KernelLog& log_;
    std::map<ObjectId, std::map<void*, std::size_t>> blocks_;  // owner -> address -> length
};

}  // namespace host
