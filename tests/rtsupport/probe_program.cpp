/*
 * Defines a minimal loadable object that has the four lifecycle entries and no program object,
 * since its factory returns null. Loading calls the prologue, which passes the image and the start
 * block to the runtime; its single stage fills the entry table, and static teardown empties it
 * again.
 */
#include "probe_program.h"

#include <cstring>

#include "runtime/kernel_services.h"
#include "runtime/program.h"

namespace probe_program {
namespace {

EntryPair entryTable[5];

void FillEntryTable() {
    const EntryPair pairs[] = {{0, InitEntry},
                               {1, StartEntry},
                               {2, StopEntry},
                               {3, DestroyEntry},
                               {kEntryTableEnd, nullptr}};
    std::memcpy(entryTable, pairs, sizeof pairs);
}

void ClearEntryTable() {
    // A terminator in the first pair is enough to make the table empty, because lookups stop there
    // and do not reach the old pairs behind it.
    entryTable[0] = {kEntryTableEnd, nullptr};
}

const StaticStage stages[] = {{FillEntryTable, ClearEntryTable}};

const ProgramImage image{stages, entryTable, []() -> VObject* { return nullptr; }};

void Prologue(const void* startBlock) {
    RunPrologue(image, startBlock);
}

const ObjectModule module{"RtSupportProbe", &kernelGateTable, Prologue, RunStaticTeardown};

}  // namespace

const ObjectModule& Module() {
    return module;
}

}  // namespace probe_program
