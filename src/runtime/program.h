// The program's start and end: the prologue that the kernel calls first, the ordered static
// construction of the process-wide singletons, and the entry table it registers.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <type_traits>

#include "kernel_gate_table.h"
#include "kernel_services.h"
#include "vobject.h"

inline constexpr int32_t kEntryTableEnd = -1;

// One step of static construction, with its matching destruction.
struct StaticStage {
    void (*construct)();
    void (*destroy)();
};

// What a program hands the runtime: the stages in construction order (the runtime's own kernel
// set-up always comes before them), the entry table that one of the stages fills, and the program's
// one object.
struct ProgramImage {
    std::span<const StaticStage> stages;
    const EntryPair* entryTable;
    VObject* (*programObject)();
};

// The smallest block the runtime library's heap asks the kernel for; 16384 until the prologue
// sets it from the start block.
extern uint32_t minimumHeapRequest;
inline constexpr uint32_t kDefaultMinimumHeapRequest = 16384;

// Runs the prologue of `image`: records the heap minimum, runs static construction, registers the
// entry table and ends with ExitFromPrologue. A program still running is torn down first.
void RunPrologue(const ProgramImage& image, const void* startBlock);

// Static destruction of the running program, in the reverse order of construction, then
// RuntimeTearDown. Does nothing when no program is running.
void RunStaticTeardown();

// Registers state that is built on first use (the logger's record, lazily created proxies and
// clients) to be destroyed at static destruction, after the stages and before RuntimeTearDown, in
// the reverse order of registration. Registrations beyond the capacity are refused (false).
inline constexpr std::size_t kProgramEndCapacity = 16;
bool AtProgramEnd(void (*destroy)());

// The running program's object, or null before static construction and after teardown.
VObject* ProgramObject();

// The entry of the first pair with `selector` in the running program's table; null when the
// table ends first (so -1 finds nothing) or no program is running.
EntryFunction FindEntry(int32_t selector);

// Number of pairs before the terminator.
int32_t CountEntries(const EntryPair* table);

// Pieces every program is made of.

// A stage that constructs one singleton (a StaticInstance) and destroys it again.
template <auto& instance>
inline constexpr StaticStage kInstanceStage{[] { instance.Construct(); },
                                            [] { instance.Destroy(); }};

// A stage that fills the entry table the kernel is given from the program's pairs (terminator
// included) and empties it at destruction, so the table exists only while the program does.
template <auto& table, auto& pairs>
inline constexpr StaticStage kEntryTableStage{
    [] {
        static_assert(std::size(pairs) == std::size(table));
        std::copy(std::begin(pairs), std::end(pairs), std::begin(table));
    },
    [] {
        table[0] = EntryPair{kEntryTableEnd, nullptr};
    }};

// A program's stages from its parts in order: single stages, and the lists a layer keeps of its
// own stages in the order they must run (e.g. the shared-memory layer's).
template <typename Part>
inline constexpr std::size_t kStagesIn = 1;
template <std::size_t N>
inline constexpr std::size_t kStagesIn<std::array<StaticStage, N>> = N;

template <typename... Parts>
constexpr std::array<StaticStage, (kStagesIn<Parts> + ...)> StageList(const Parts&... parts) {
    std::array<StaticStage, (kStagesIn<Parts> + ...)> list{};
    std::size_t at = 0;
    const auto append = [&list, &at](const auto& part) {
        if constexpr (std::is_same_v<std::decay_t<decltype(part)>, StaticStage>) {
            list[at++] = part;
        } else {
            for (const StaticStage& stage : part) {
                list[at++] = stage;
            }
        }
    };
    (append(parts), ...);
    return list;
}

// The prologue of one program image, for its ObjectModule.
template <const ProgramImage& image>
void PrologueOf(const void* startBlock) {
    RunPrologue(image, startBlock);
}

// The module record of one program image: `pairs` are the entries its table stage copies
// (terminator included) and `names` name them, one for each pair before the terminator.
template <const ProgramImage& image, std::size_t N>
constexpr ObjectModule ProgramModule(const char* name, const EntryPair (&pairs)[N],
                                     const char* const (&names)[N - 1]) {
    return {QUADSIM_OBJECT_ABI_VERSION, name, PrologueOf<image>, pairs, names, &kernelGateTable,
            RunStaticTeardown};
}

// The same for a program whose entries go unnamed (test programs).
template <const ProgramImage& image>
constexpr ObjectModule ProgramModule(const char* name) {
    return {QUADSIM_OBJECT_ABI_VERSION, name, PrologueOf<image>, nullptr, nullptr, &kernelGateTable,
            RunStaticTeardown};
}

// Makes `module` (an ObjectModule) the record of the object file this is linked into: defines the
// one function of the file that a loader looks for, the only symbol the file exports.
#define QUADSIM_OBJECT_FILE(module)                                       \
    extern "C" __attribute__((visibility("default"))) const ObjectModule* \
    QUADSIM_OBJECT_MODULE_FUNCTION() {                                    \
        return &(module);                                                 \
    }

// Entries 0 to 3: hand the lifecycle event to the program's object, then ExitFromEntry.
void InitEntry(const void* message);
void StartEntry(const void* message);
void StopEntry(const void* message);
void DestroyEntry(const void* message);
