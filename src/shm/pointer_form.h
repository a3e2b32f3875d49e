// The pointer form in which diagnostics print region ids, object ids and addresses: "0x" and
// lower-case hexadecimal digits without leading zeros, and a plain "0" for zero.
#pragma once

#include <cstdint>
#include <ostream>

struct PointerForm {
    std::uintptr_t value;
};

inline PointerForm AsPointer(const void* address) {
    return PointerForm{reinterpret_cast<std::uintptr_t>(address)};
}

// Ids are 32-bit words whatever the target: -1 prints as 0xffffffff everywhere.
inline PointerForm AsPointer(int32_t id) {
    return PointerForm{static_cast<std::uintptr_t>(static_cast<uint32_t>(id))};
}

std::ostream& operator<<(std::ostream& out, PointerForm form);
