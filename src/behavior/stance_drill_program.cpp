// The StanceDrill program: its singletons in their fixed order of construction, its entry table,
// and the module a loader starts it by.

#include "stance_drill_program.h"
#include "comm/loopback.h"
#include "connection_entries.h"
#include "platform/object_manager_proxy.h"
#include "platform/request_id_pool.h"
#include "platform/service_manager_proxy.h"
#include "runtime/kernel_services.h"
#include "runtime/program.h"
#include "runtime/static_instance.h"
#include "shm/shm_stages.h"
#include "stance_drill.h"
#include "stance_drill_module.h"

namespace {

StaticInstance<StanceDrill> stanceDrill;

// The eight entries and the terminator; static construction copies them into EntryTable.
constexpr EntryPair pairs[] = {
    {0, InitEntry},
    {1, StartEntry},
    {2, StopEntry},
    {3, DestroyEntry},
    {StanceDrill::kSubjectControlSelector, SubjectControlEntry},
    {StanceDrill::kSubjectReadySelector, SubjectReadyEntry},
    {StanceDrill::kObserverConnectSelector, ObserverConnectEntry},
    {StanceDrill::kObserverNotifySelector, ObserverNotifyEntry},
    {kEntryTableEnd, nullptr},
};
EntryPair EntryTable[std::size(pairs)];
// Each pair's entry by name, for tools that show the object's messages.
constexpr const char* entryNames[] = {
    "InitEntry",
    "StartEntry",
    "StopEntry",
    "DestroyEntry",
    "SubjectControlEntry",
    "SubjectReadyEntry",
    "ObserverConnectEntry",
    "ObserverNotifyEntry",
};

constexpr auto stages =
    StageList(kRequestIDPoolStage, kObjectManagerProxyStage, kServiceManagerProxyStage,
              StaticStage{ConstructPendingReplySlots, DestroyPendingReplySlots},
              kSharedMemoryStages, StaticStage{LoadPostureMoves, [] {}},
              kInstanceStage<stanceDrill>, kEntryTableStage<EntryTable, pairs>);

const ProgramImage image{stages, EntryTable,
                         [] { return static_cast<VObject*>(stanceDrill.Get()); }};

const ObjectModule module = ProgramModule<image>("StanceDrill", pairs, entryNames);

}  // namespace

StanceDrill* ProgramStanceDrill() {
    return stanceDrill.Get();
}

const ObjectModule& StanceDrillModule() {
    return module;
}
