// The StanceDrill program: its singletons in their fixed order of construction, its entry table,
// and the module a loader starts it by.
#include <cstring>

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
#include "stance_drill_program.h"

namespace {

StaticInstance<StanceDrill> stanceDrill;

constexpr int32_t kEntryCount = 8;
EntryPair EntryTable[kEntryCount + 1];

void FillEntryTable() {
    const EntryPair pairs[kEntryCount + 1] = {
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
    std::memcpy(EntryTable, pairs, sizeof pairs);
}

void ClearEntryTable() {
    EntryTable[0] = {kEntryTableEnd, nullptr};
}

const StaticStage stages[] = {
    kRequestIDPoolStage,
    kObjectManagerProxyStage,
    kServiceManagerProxyStage,
    {ConstructPendingReplySlots, DestroyPendingReplySlots},
    {ConstructRegionTable, DestroyRegionTable},
    {ConstructUnitAllocator, DestroyUnitAllocator},
    {ConstructRegionPool, DestroyRegionPool},
    {[] { stanceDrill.Construct(); }, [] { stanceDrill.Destroy(); }},
    {FillEntryTable, ClearEntryTable},
};

const ProgramImage image{stages, EntryTable,
                         [] { return static_cast<VObject*>(stanceDrill.Get()); }};

void Prologue(const void* startBlock) {
    RunPrologue(image, startBlock);
}

const ObjectModule module{"StanceDrill", &kernelGateTable, Prologue, RunStaticTeardown};

}  // namespace

StanceDrill* ProgramStanceDrill() {
    return stanceDrill.Get();
}

const ObjectModule& StanceDrillModule() {
    return module;
}
