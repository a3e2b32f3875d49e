/*
 * Builds one program image and wraps it as two modules that differ in the name passed. Tests steer
 * it through the references OnInit() and DestroyStatus() return. The object reads both only when
 * DoInit and DoDestroy run, so they can still be changed after loading.
 */
#include "platform_program.h"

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
    // Calling an empty std::function throws, so the hook is tested first.
    VStatus DoInit(const LifecycleEvent&) override { return OnInit() ? OnInit()() : kVStatusOK; }
    VStatus DoDestroy(const LifecycleEvent&) override { return DestroyStatus(); }
};

StaticInstance<PlatformObject> object;
constexpr EntryPair pairs[] = {
    {0, InitEntry}, {1, StartEntry}, {2, StopEntry}, {3, DestroyEntry}, {kEntryTableEnd, nullptr}};
EntryPair entryTable[std::size(pairs)];

const StaticStage stages[] = {
    kRequestIDPoolStage,
    kObjectManagerProxyStage,
    kServiceManagerProxyStage,
    kInstanceStage<object>,
    kEntryTableStage<entryTable, pairs>,
};

const ProgramImage image{stages, entryTable, [] { return static_cast<VObject*>(object.Get()); }};

const ObjectModule module = ProgramModule<image>("PlatformProgram");
const ObjectModule loggerModule = ProgramModule<image>("VSystemLogger");

}  // namespace

const ObjectModule& Module() {
    return module;
}
const ObjectModule& ModuleNamedAsLogger() {
    return loggerModule;
}

std::function<VStatus()>& OnInit() {
    // Lives until the process ends, so a hook one test sets stays for the next unless reset.
    static std::function<VStatus()> onInit;
    return onInit;
}

VStatus& DestroyStatus() {
    static VStatus status = 0;
    return status;
}

}  // namespace platform_program
