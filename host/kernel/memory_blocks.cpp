/*
 * Gives objects page-rounded anonymous memory and records the length of each block under its
 * owner, because unmapping needs that length again. A block is mapped through the owner's image
 * when it has one, else by mmap in this process, and Unmap makes the same choice on the way back.
 * Delete and ForgetObject work from the records alone, so a caller can free only addresses it was
 * given.
 */
#include "memory_blocks.h"

#include <sys/mman.h>

#include "shared_memory.h"

namespace host {

MemoryBlocks::~MemoryBlocks() {
    for (auto& [owner, blocks] : blocks_) {
        for (auto& [address, size] : blocks) {
            munmap(address, size);
        }
    }
}

int32_t MemoryBlocks::New(ObjectId owner, std::size_t size, void** address) {
    if (address == nullptr || size == 0 || size > kMaxBlockSize) {
        return log_.Refuse(kBadArgument, "NewMemoryBlock with a bad size or null out pointer");
    }
    const std::size_t page = SharedMemory::PageSize();
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes (5000 + 4095) / 4096 * 4096 =
    // 8192. The cap checked above keeps the sum from overflowing.
    const std::size_t rounded = (size + page - 1) / page * page;
    ObjectImage* image = ImageOf(owner);
    void* block = image != nullptr ? image->NewBlock(rounded)
                                   : mmap(nullptr, rounded, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, an image as null.
    if (block == MAP_FAILED || block == nullptr) {
        return log_.Refuse(kOutOfMemory, "NewMemoryBlock: no memory");
    }
    blocks_[owner][block] = rounded;
    *address = block;
    return kKernelOk;
}

int32_t MemoryBlocks::Delete(ObjectId owner, void* address) {
    auto& blocks = blocks_[owner];
    const auto found = blocks.find(address);
    if (found == blocks.end()) {
        return log_.Refuse(kBadArgument, "DeleteMemoryBlock by object " + objects_.Describe(owner) +
                                             " refused: not a block of that object");
    }
    Unmap(owner, found->first, found->second);
    blocks.erase(found);
    return kKernelOk;
}

// Must run while the object's record still names its image: Unmap looks the image up again, and
// without it would pass the addresses to munmap in this process.
void MemoryBlocks::ForgetObject(ObjectId owner) {
    const auto found = blocks_.find(owner);
    if (found == blocks_.end()) {
        return;
    }
    for (auto& [address, size] : found->second) {
        Unmap(owner, address, size);
    }
    blocks_.erase(found);
}

ObjectImage* MemoryBlocks::ImageOf(ObjectId owner) const {
    const KernelObject* object = objects_.Find(owner);
    return object == nullptr ? nullptr : object->image;
}

void MemoryBlocks::Unmap(ObjectId owner, void* address, std::size_t size) {
    if (ObjectImage* image = ImageOf(owner)) {
        image->DeleteBlock(address, size);
    } else {
        munmap(address, size);
    }
}

}  // namespace host
