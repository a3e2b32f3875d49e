// The argument blocks of the system calls, as the object fills them: word arguments, then the
// result word that the object presets to 1 and the kernel sets to 0 on success.
#pragma once

#include <cstddef>

#include "runtime/kernel_gate_table.h"

namespace host {

struct RegisterEntryTableBlock {
    KernelWord count;
    KernelWord table;  // count entries, then one whose selector is -1
    KernelWord result;
};

struct EntryTableReadyBlock {
    KernelWord version;  // always kEntryTableVersion
    KernelWord count;    // as registered
    KernelWord result;
};
inline constexpr KernelWord kEntryTableVersion = 13;

struct WaitReplyBlock {
    KernelWord handle0;
    KernelWord handle1;
    KernelWord buffer;
    KernelWord size;
    KernelWord receivedOut;  // where the answer's copied length goes
    KernelWord record;       // the object's own wait record; the host does not need it
    KernelWord result;
    KernelWord reserved;
    KernelWord handle0Copy;
    KernelWord handle1Copy;
};

struct ConsoleBlock {
    KernelWord descriptor;  // 0, the console
    KernelWord buffer;
    KernelWord length;  // a read asks for one character
    KernelWord result;
};

// Offsets in words, as the object's system-call wrappers index them.
inline constexpr std::size_t WordOffset(std::size_t bytes) {
    return bytes / sizeof(KernelWord);
}
static_assert(sizeof(RegisterEntryTableBlock) == 3 * sizeof(KernelWord));
static_assert(WordOffset(offsetof(RegisterEntryTableBlock, result)) == 2);
static_assert(sizeof(EntryTableReadyBlock) == 3 * sizeof(KernelWord));
static_assert(WordOffset(offsetof(EntryTableReadyBlock, result)) == 2);
static_assert(sizeof(WaitReplyBlock) == 10 * sizeof(KernelWord));
static_assert(WordOffset(offsetof(WaitReplyBlock, receivedOut)) == 4);
static_assert(WordOffset(offsetof(WaitReplyBlock, result)) == 6);
static_assert(sizeof(ConsoleBlock) == 4 * sizeof(KernelWord));
static_assert(WordOffset(offsetof(ConsoleBlock, result)) == 3);

}  // namespace host
