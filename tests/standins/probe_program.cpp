/*
 * Describes a loadable program with a single static stage and no VObject: its object getter
 * returns null.
 */
#include "probe_program.h"

#include "runtime/kernel_services.h"
#include "runtime/program.h"

namespace probe_program {
namespace {

constexpr EntryPair pairs[] = {
    {0, InitEntry}, {1, StartEntry}, {2, StopEntry}, {3, DestroyEntry}, {kEntryTableEnd, nullptr}};
// Sized from pairs, so the end marker has a slot too.
EntryPair entryTable[std::size(pairs)];

const StaticStage stages[] = {kEntryTableStage<entryTable, pairs>};

const ProgramImage image{stages, entryTable, []() -> VObject* { return nullptr; }};

const ObjectModule module = ProgramModule<image>("RtSupportProbe");

}  // namespace

const ObjectModule& Module() {
    return module;
}

}  // namespace probe_program
