// The one seam between the object and whatever kernel it runs on: the gate table that the
// loader fills and the generic system call. Nothing in the object calls these directly except
// the typed wrappers in kernel_services.h.
#pragma once

#include <cstddef>
#include <cstdint>

// A gate argument or context word: wide enough for an address on the target it is built for.
using KernelWord = std::uintptr_t;

inline constexpr std::size_t kGateArgumentCount = 8;

// Every gate gets the two loader-supplied context words and up to eight word arguments.
using KernelGate = int32_t (*)(KernelWord context0, KernelWord context1,
                               const KernelWord (&arguments)[kGateArgumentCount]);

// SystemCall(class, function, block): the block holds the word arguments, then a result word that
// the caller presets to 1 and the kernel sets to 0 on success.
using KernelSystemCall = int32_t (*)(KernelWord context0, KernelWord context1, int32_t callClass,
                                     int32_t function, KernelWord* block);

enum class Gate : uint32_t {
    RuntimeSetUp = 0,
    RuntimeTearDown = 1,
    Call = 2,
    DeleteMemoryBlock = 6,
    ExitFromEntry = 7,
    FindObjectByName = 8,
    NewMemoryBlock = 12,
    Reply = 15,
    AbortObject = 16,
    Send = 17,
    SendForReply = 18,
    GetMyObjectID = 25,
    ExitFromPrologue = 26,
    NewSharedMemoryRegion = 27,
    AllowToAttachMemoryRegion = 28,
    AttachMemoryRegion = 29,
    DetachMemoryRegion = 30,
    DeleteSharedMemoryRegion = 34,
    GetPageSize = 35,
};

inline constexpr std::size_t kGateCount = 36;

// System call classes and functions.
inline constexpr int32_t kSysClassRuntime = 0;
inline constexpr int32_t kSysRegisterEntryTable = 20;  // {count, table, result}
inline constexpr int32_t kSysEntryTableReady = 14;     // {13, count, result}
inline constexpr int32_t kSysWaitReply =
    2;  // {h0, h1, buffer, size, out size, record, result, -, h0, h1}
inline constexpr int32_t kSysClassConsole = 16;
inline constexpr int32_t kSysConsoleWrite = 4;  // {0, buffer, length}
inline constexpr int32_t kSysConsoleRead = 5;   // {0, buffer, 1}

struct KernelGateTable {
    KernelGate gate[kGateCount];
    KernelSystemCall systemCall;
    KernelWord context[2];
};

// The handle that SendForReply fills and the reply wait names.
struct ReplyHandle {
    int32_t word[2];
};
static_assert(sizeof(ReplyHandle) == 8);

// One entry of an object's entry table: a selector and the function the kernel calls with the
// address of the incoming message. A selector of -1 ends the table.
using EntryFunction = void (*)(const void* message);
struct EntryPair {
    int32_t selector;
    EntryFunction entry;
};

// The object ABI version: it changes whenever a record or gate that an object sees changes, so a
// loader can refuse an object built against another one. An object file records the version it
// was built with as the first field of its module record.
#define QUADSIM_OBJECT_ABI_VERSION 1

// What a loader needs of a loadable object: the ABI version it was built for, its name, the
// prologue to call with the start block, its entries (the pairs its prologue registers, ended by
// selector -1) with one name for each, the gate table to fill, and the end-of-program teardown
// (static destruction). A program without entry names leaves both null.
struct ObjectModule {
    uint32_t abiVersion;
    const char* name;
    void (*prologue)(const void* startBlock);
    const EntryPair* entryTable;
    const char* const* entryNames;
    KernelGateTable* gateTable;
    void (*staticTeardown)();
};

// An object file exports one C function of this name and type, returning its module's record.
#define QUADSIM_OBJECT_MODULE_FUNCTION quadsim_object_module
using ObjectModuleFunction = const ObjectModule* (*)();
inline constexpr const char* kObjectModuleFunction = "quadsim_object_module";

// The start block the loader passes to the prologue.
struct StartBlock {
    uint32_t minimumHeapRequest;
};
static_assert(sizeof(StartBlock) == 4);
