/*
 * Supplies a platform program whose object does at init and destroy what the running test has set.
 * The prologue runs an image made of the static stages, the entry table and a function that finds
 * the object. Both modules share that image and differ only in name. The two settings outlive a
 * loaded program, so a test world has to reset them.
 */
#include "platform_program.h"

#include <cstring>

#include "platform/object_manager_proxy.h"
#include "platform/request_id_pool.h"
#include "platform/service_manager_proxy.h"
#include "runtime/kernel_services.h"
#include "runtime/program.h"
#include "runtime/static_instance.h"

namespace platform_program {
namespace {

class PlatformObject : public VObject {
  public:
    // The first pair of parentheses fetches the hook, the second calls it; an empty hook counts as
    // success.
    VStatus DoInit(const LifecycleEvent&) override { return OnInit() ? OnInit()() : kVStatusOK; }
    VStatus DoDestroy(const LifecycleEvent&) override { return DestroyStatus(); }
};

StaticInstance<PlatformObject> object;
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
    // With the end marker in the first slot, the table reads as empty.
    entryTable[0] = {kEntryTableEnd, nullptr};
}

const StaticStage stages[] = {
    kRequestIDPoolStage,
    kObjectManagerProxyStage,
    kServiceManagerProxyStage,
    {[] { object.Construct(); }, [] { object.Destroy(); }},
    {FillEntryTable, ClearEntryTable},
};

// The object is looked up through a function because it exists only after its stage has run.
const ProgramImage image{stages, entryTable, [] { return static_cast<VObject*>(object.Get()); }};

void Prologue(const void* startBlock) {
    RunPrologue(image, startBlock);
}

const ObjectModule module{"PlatformProgram", &kernelGateTable, Prologue, RunStaticTeardown};
const ObjectModule loggerModule{"VSystemLogger", &kernelGateTable, Prologue, RunStaticTeardown};

}  // namespace

const ObjectModule& Module() {
    return module;
}
const ObjectModule& ModuleNamedAsLogger() {
    return loggerModule;
}

std::function<VStatus()>& OnInit() {
    static std::function<VStatus()> onInit;
    return onInit;
}

VStatus& DestroyStatus() {
    static VStatus status = 0;
    return status;
}

}  // namespace platform_program
