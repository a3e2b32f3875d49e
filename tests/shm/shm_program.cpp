/*
 * Assembles a loadable image from a plain VObject, the lifecycle entries and the shared-memory
 * stages.
 */
#include "shm_program.h"

#include "runtime/kernel_services.h"
#include "runtime/program.h"
#include "runtime/static_instance.h"
#include "shm/shm_stages.h"

namespace shm_program {
namespace {

StaticInstance<VObject> object;

// Only the lifecycle entries; the tests drive the layer directly.
constexpr EntryPair pairs[] = {
    {0, InitEntry}, {1, StartEntry}, {2, StopEntry}, {3, DestroyEntry}, {kEntryTableEnd, nullptr}};
EntryPair entryTable[std::size(pairs)];

// The shared-memory stages are listed ahead of the object and its entry table, so the layer comes
// first in the construction order.
constexpr auto stages =
    StageList(kSharedMemoryStages, kInstanceStage<object>, kEntryTableStage<entryTable, pairs>);

const ProgramImage image{stages, entryTable, [] { return object.Get(); }};

const ObjectModule module = ProgramModule<image>("ShmTestObject");

}  // namespace

const ObjectModule& Module() {
    return module;
}

}  // namespace shm_program
