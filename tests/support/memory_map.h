// What the process's memory map says about an address. Read from /proc/self/maps, which an
// emulator such as qemu-user fills from its own page table, so an unmapped page reads as unmapped
// there too (msync and mincore reach the host's reservation instead).
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

// The protection of the mapping that contains `address` ("r--s", "rw-p", ...); empty when no
// mapping does.
inline std::string ProtectionOf(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto where = reinterpret_cast<uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        uintptr_t low = 0, high = 0;
        char protection[5] = {};
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &low, &high, protection) ==
                3 &&
            where >= low && where < high) {
            return protection;
        }
    }
    return "";
}
