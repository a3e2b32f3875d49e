// The header at the start of every unit and every free chunk, inside shared memory, and the rule
// that turns a request size into a unit length.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "unit headers are little-endian words read by other objects");

struct ShmUnitHeader {
    int32_t regionId;   // the region that holds this unit or chunk
    uint32_t reserved;  // always 0
    uint32_t offset;    // of this header from the start of the region
    uint32_t size;      // free chunk: its length with the header; unit: requested size + 16
};
static_assert(sizeof(ShmUnitHeader) == 16);
static_assert(offsetof(ShmUnitHeader, regionId) == 0);
static_assert(offsetof(ShmUnitHeader, reserved) == 4);
static_assert(offsetof(ShmUnitHeader, offset) == 8);
static_assert(offsetof(ShmUnitHeader, size) == 12);

inline constexpr uint32_t kShmUnitHeaderSize = sizeof(ShmUnitHeader);

// Unit length for `dataBytes` bytes of data: data plus header raised to a multiple of 8, and
// beyond 1024 to a multiple of 1024. Computed in 64 bits so that no request can wrap around.
constexpr uint64_t UnitLength(uint64_t dataBytes) {
    const uint64_t length = (dataBytes + kShmUnitHeaderSize + 7) / 8 * 8;
    return length > 1024 ? (length + 1023) / 1024 * 1024 : length;
}

// The data of a unit starts right behind its header.
inline void* UnitData(ShmUnitHeader* header) {
    return reinterpret_cast<unsigned char*>(header) + kShmUnitHeaderSize;
}
