/*
 * Hands out units of shared memory, each a 16-byte header followed by its data. AllocateUnit looks
 * among the released units first, then cuts from the front of the first free chunk with enough
 * room, and creates a region when there is none. Released units are not merged back into chunks;
 * they wait in freeLists_ or otherReleased_. Each region keeps one chunk in freeChunks_, its uncut
 * rest, and through it the destructor finds the region to delete.
 */
#include "shm_unit_allocator.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>

#include "runtime/kernel_services.h"

StaticInstance<ShmUnitAllocator> unitAllocator;

namespace {

constexpr uint64_t kRegionSize = 4096;
// Beyond this a unit's size word or its own region's size would not fit in 32 bits.
constexpr uint64_t kLargestUnitData = std::numeric_limits<uint32_t>::max() - 2 * 1024;

// Only this object writes headers, so a unit's length follows from its size word.
uint64_t LengthOf(const ShmUnitHeader* unit) {
    return UnitLength(unit->size - kShmUnitHeaderSize);
}

ShmUnitHeader* HeaderAt(ShmUnitHeader* chunk, uint64_t distance) {
    return reinterpret_cast<ShmUnitHeader*>(reinterpret_cast<unsigned char*>(chunk) + distance);
}

}  // namespace

ShmUnitAllocator::~ShmUnitAllocator() {
    while (!freeChunks_.empty()) {
        // The chunk's header lives in the region about to go: read its id first.
        const int32_t regionId = freeChunks_.front()->regionId;
        freeChunks_.pop_front();
        const int32_t status = kernel::DeleteSharedMemoryRegion(regionId);
        if (status != 0) {
            std::cout << "ShmUnitAllocator::DeleteSharedMemoryRegion() failed[" << status << "]"
                      << std::endl;
        } else {
            // Only a region that is really gone loses its table entry.
            mapAgent_.Forget(regionId);
        }
    }
}

ShmUnitHeader* ShmUnitAllocator::AllocateUnit(std::size_t n) {
    if (n > kLargestUnitData) {
        std::cout << "ShmUnitAllocator::AllocateUnit() too large[" << n << "]" << std::endl;
        return nullptr;
    }
    // The length is the space the unit takes up, while the size word counts the requested data
    // plus the header: 116 for n = 100. LengthOf later derives the length from that word.
    const uint64_t length = UnitLength(n);
    const auto sizeWord = static_cast<uint32_t>(n + kShmUnitHeaderSize);
    if (ShmUnitHeader* unit = TakeReleasedUnit(length)) {
        // The region id and offset of a reused unit still hold; only the size word is new.
        unit->size = sizeWord;
        return unit;
    }
    auto chunk = FindChunk(length);
    if (chunk == freeChunks_.end()) {
        // The added 16 bytes leave room for the header of the rest: a length of 5000 asks for 5016
        // bytes, one of 1000 for the minimum of 4096.
        ShmUnitHeader* created = CreateRegion(std::max(kRegionSize, length + kShmUnitHeaderSize));
        if (created == nullptr) {
            return nullptr;
        }
        chunk = freeChunks_.insert(freeChunks_.end(), created);
    }
    ShmUnitHeader* unit = *chunk;
    // Cutting a length of 120 from a chunk of 4096 at offset 0 leaves a rest of 3976 at offset
    // 120. This must happen before unit->size is overwritten, because the rest is computed from
    // the chunk's old size.
    ShmUnitHeader* rest = HeaderAt(unit, length);
    *rest =
        ShmUnitHeader{unit->regionId, unit->reserved, unit->offset + static_cast<uint32_t>(length),
                      unit->size - static_cast<uint32_t>(length)};
    // The rest takes the chosen chunk's place in the list and moves to its end: no list node is
    // freed or made.
    *chunk = rest;
    freeChunks_.splice(freeChunks_.end(), freeChunks_, chunk);
    unit->size = sizeWord;
    return unit;
}

std::size_t ShmUnitAllocator::ClassOf(uint64_t length) {
    // Steps of 8 up to 1024, then steps of 1024: a length of 120 gives class 15, 1024 gives 128
    // and 3072 gives 131.
    return length <= 1024 ? length / 8 : 1024 / 8 + length / 1024;
}

bool ShmUnitAllocator::IsListed(uint64_t length) {
    // A listed unit stores the link to the next free one in its data, so it needs room for a
    // pointer behind the header: 24 bytes in all with 8-byte pointers.
    return length >= kShmUnitHeaderSize + sizeof(ShmUnitHeader*) && length <= kLargestListedLength;
}

ShmUnitHeader* ShmUnitAllocator::TakeReleasedUnit(uint64_t length) {
    if (IsListed(length)) {
        ShmUnitHeader*& head = freeLists_[ClassOf(length)];
        ShmUnitHeader* unit = head;
        if (unit != nullptr) {
            // Unlinks the unit by making its stored link the new head.
            std::memcpy(&head, UnitData(unit), sizeof head);
        }
        return unit;
    }
    // Searching from the back takes the most recently released unit first, as the free lists do.
    const auto found =
        std::find_if(otherReleased_.rbegin(), otherReleased_.rend(),
                     [length](const ShmUnitHeader* unit) { return LengthOf(unit) == length; });
    if (found == otherReleased_.rend()) {
        return nullptr;
    }
    ShmUnitHeader* unit = *found;
    // The base of a reverse iterator lies one past its element, so the base of the next one is the
    // found unit itself.
    otherReleased_.erase(std::next(found).base());
    return unit;
}

// The first fit in list order wins; a chunk of 4096 serves lengths up to 4080.
std::list<ShmUnitHeader*>::iterator ShmUnitAllocator::FindChunk(uint64_t length) {
    // The rest of a chosen chunk keeps at least room for its own header.
    return std::find_if(freeChunks_.begin(), freeChunks_.end(),
                        [length](const ShmUnitHeader* chunk) {
                            return chunk->size >= length + kShmUnitHeaderSize;
                        });
}

void ShmUnitAllocator::ReleaseUnit(ShmUnitHeader* header) {
    if (header == nullptr) {
        return;
    }
    const uint64_t length = LengthOf(header);
    if (IsListed(length)) {
        ShmUnitHeader*& head = freeLists_[ClassOf(length)];
        // The link overwrites the start of the data, so the contents are lost on release. The
        // header stays intact, as reuse relies on its region id and offset.
        std::memcpy(UnitData(header), &head, sizeof head);
        head = header;
    } else {
        otherReleased_.push_back(header);
    }
}

ShmUnitHeader* ShmUnitAllocator::CreateRegion(std::size_t size) {
    // The whole region becomes one chunk, so it must hold a header and its size must fit the
    // 32-bit size word.
    if (size < kShmUnitHeaderSize || size > std::numeric_limits<uint32_t>::max()) {
        std::cout << "ShmUnitAllocator::CreateRegion() bad size[" << size << "]" << std::endl;
        return nullptr;
    }
    int32_t regionId = 0;
    void* base = nullptr;
    const int32_t created = kernel::NewSharedMemoryRegion(size, &regionId, &base);
    if (created != 0 || base == nullptr) {
        std::cout << "ShmUnitAllocator::NewSharedMemoryRegion() fail[" << created << "]"
                  << std::endl;
        return nullptr;
    }
    // Entered before any unit is cut from the region, so a lookup by its id finds this base
    // without attaching.
    mapAgent_.Register(regionId, base);
    const int32_t allowed = kernel::AllowToAttachMemoryRegion(regionId, 1);
    // A refusal is only reported; this object still goes on to use the region.
    if (allowed != 0) {
        std::cout << "ShmUnitAllocator::AllowToAttachMemoryRegion() failed[" << allowed << "]"
                  << std::endl;
    }
    // The new region starts as a single free chunk at offset 0 that covers all of it.
    auto* first = static_cast<ShmUnitHeader*>(base);
    *first = ShmUnitHeader{regionId, 0, 0, static_cast<uint32_t>(size)};
    return first;
}
