/*
 * Describes, for each known gate and system call, which argument words hold addresses and how the
 * length behind each is found. GateShape and SystemCallShape pick a constant shape by number, and
 * BufferLength turns one buffer entry plus the actual words into a byte count. The shapes are
 * static, so the returned pointers and references stay valid. Buffers travel in the order listed
 * here, so reordering them changes the frame layout.
 */
#include "call_shapes.h"

#include <algorithm>

#include "kernel/kernel_status.h"
#include "runtime/kernel_gate_table.h"

namespace host::isolation {
namespace {

// The length comes from another argument at call time: In(2, 3) means the address is in word 2 and
// its byte count in word 3.
constexpr BufferWord In(uint8_t word, uint8_t sizeWord) {
    return BufferWord{word, sizeWord, 0, false, false};
}
constexpr BufferWord InOut(uint8_t word, uint8_t sizeWord) {
    return BufferWord{word, sizeWord, 0, true, false};
}
// The size is narrowed to 16 bits, so a fixed buffer must be smaller than 65536 bytes.
constexpr BufferWord Out(uint8_t word, std::size_t size) {
    return BufferWord{word, kFixedSize, static_cast<uint16_t>(size), true, false};
}
// A name has no length word; at most 256 bytes are scanned for its terminator.
constexpr BufferWord Name(uint8_t word) {
    return BufferWord{word, kFixedSize, 256, false, true};
}

constexpr CallShape Plain{kGateArgumentCount, 0, {}};
constexpr CallShape Gate1(BufferWord a) {
    return CallShape{kGateArgumentCount, 1, {a, {}}};
}
constexpr CallShape Gate2(BufferWord a, BufferWord b) {
    return CallShape{kGateArgumentCount, 2, {a, b}};
}

}  // namespace

const CallShape* GateShape(uint32_t gate) {
    static const CallShape call = Gate2(In(2, 3), InOut(4, 5));
    static const CallShape find = Gate2(Name(0), Out(1, sizeof(int32_t)));
    static const CallShape newBlock = Gate1(Out(1, sizeof(void*)));
    static const CallShape reply = Gate1(In(0, 1));
    static const CallShape send = Gate1(In(2, 3));
    static const CallShape sendForReply = Gate2(In(2, 3), Out(4, sizeof(ReplyHandle)));
    static const CallShape myId = Gate1(Out(0, sizeof(int32_t)));
    static const CallShape newRegion = Gate2(Out(2, sizeof(int32_t)), Out(3, sizeof(void*)));
    static const CallShape attach = Gate1(Out(2, sizeof(void*)));
    static const CallShape pageSize = Gate1(Out(0, sizeof(std::size_t)));
    switch (static_cast<Gate>(gate)) {
        case Gate::Call:
            return &call;
        case Gate::FindObjectByName:
            return &find;
        case Gate::NewMemoryBlock:
            return &newBlock;
        case Gate::Reply:
            return &reply;
        case Gate::Send:
            return &send;
        case Gate::SendForReply:
            return &sendForReply;
        case Gate::GetMyObjectID:
            return &myId;
        case Gate::NewSharedMemoryRegion:
            return &newRegion;
        case Gate::AttachMemoryRegion:
            return &attach;
        case Gate::GetPageSize:
            return &pageSize;
        case Gate::RuntimeSetUp:
        case Gate::RuntimeTearDown:
        case Gate::DeleteMemoryBlock:
        case Gate::ExitFromEntry:
        case Gate::AbortObject:
        case Gate::ExitFromPrologue:
        case Gate::AllowToAttachMemoryRegion:
        case Gate::DetachMemoryRegion:
        case Gate::DeleteSharedMemoryRegion:
            return &Plain;
    }
    // The switch has no default, so an enumerator without a case also ends here. ForwardGate
    // dereferences the result untested, so each gate bound there needs a case above.
    return nullptr;
}

const CallShape& SystemCallShape(int32_t callClass, int32_t function) {
    // The entry table travels as its selectors, not as words: see the child's registration.
    static const CallShape registerTable{3, 0, {}};
    static const CallShape tableReady{3, 0, {}};
    // Word 2 points at a buffer whose length is in word 3, and word 4 at a single KernelWord.
    static const CallShape waitReply{10, 2, {InOut(2, 3), Out(4, sizeof(KernelWord))}};
    static const CallShape consoleWrite{4, 1, {In(1, 2), {}}};
    static const CallShape consoleRead{4, 1, {Out(1, 1), {}}};
    static const CallShape unknown{0, 0, {}};
    if (callClass == kSysClassRuntime) {
        switch (function) {
            case kSysRegisterEntryTable:
                return registerTable;
            case kSysEntryTableReady:
                return tableReady;
            case kSysWaitReply:
                return waitReply;
            default:
                return unknown;
        }
    }
    if (callClass == kSysClassConsole && function == kSysConsoleWrite) {
        return consoleWrite;
    }
    if (callClass == kSysClassConsole && function == kSysConsoleRead) {
        return consoleRead;
    }
    return unknown;
}

std::size_t BufferLength(const BufferWord& buffer, const uint64_t* words) {
    if (buffer.sizeWord == kFixedSize) {
        return buffer.fixedSize;
    }
    // The cap is applied in 64 bits, before narrowing, so a huge length cannot wrap to a small one
    // where size_t is 32 bits.
    return static_cast<std::size_t>(std::min<uint64_t>(words[buffer.sizeWord], kMaxMessageSize));
}

}  // namespace host::isolation
