// Which words of a gate call or system call block are addresses, and of how many bytes. Both ends
// use this one table: the child ships the bytes those words point at, the kernel's side points
// the words at local copies and ships back what the kernel wrote into them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::isolation {

struct BufferWord {
    uint8_t word;        // which argument holds the address
    uint8_t sizeWord;    // which argument holds the length, or kFixedSize
    uint16_t fixedSize;  // the length when sizeWord is kFixedSize
    bool copiedBack;     // the kernel writes into it (an out or in-out buffer)
    bool text;           // a name: bytes up to its terminator, at most fixedSize
};
inline constexpr uint8_t kFixedSize = 0xff;

struct CallShape {
    uint8_t words;  // words the child ships (a system call's block length; 8 for every gate)
    uint8_t bufferCount;
    BufferWord buffers[2];
};

// Null for a gate number the table does not know.
const CallShape* GateShape(uint32_t gate);
// A system call the table does not know ships no block words.
const CallShape& SystemCallShape(int32_t callClass, int32_t function);

// How many bytes a buffer word names: its length, capped at what any message can hold (the kernel
// refuses a longer message before it reads a byte, and never writes more than that into one).
std::size_t BufferLength(const BufferWord& buffer, const uint64_t* words);

}  // namespace host::isolation
