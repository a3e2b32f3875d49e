// The JointRecorder program: its singletons in their order of construction, its entry table and
// the module a loader starts it by.
#include "comm/loopback.h"
#include "joint_recorder.h"
#include "joint_recorder_module.h"
#include "platform/object_manager_proxy.h"
#include "platform/request_id_pool.h"
#include "platform/service_manager_proxy.h"
#include "runtime/kernel_services.h"
#include "runtime/program.h"
#include "runtime/static_instance.h"
#include "shm/shm_stages.h"

namespace {

StaticInstance<JointRecorder> recorder;

// [entries]
void ConnectEntry(const void* message) {
    // Connect and Notify cast or hand on the message without a null check of their own, so it is
    // filtered here. The live test keeps the entry from reaching the recorder outside its
    // lifetime.
    if (recorder.IsLive() && message != nullptr) {
        recorder->Connect(message);
    }
    // Reached on both paths, so an ignored message still leaves the entry through the kernel.
    kernel::ExitFromEntry();
}

void NotifyEntry(const void* message) {
    if (recorder.IsLive() && message != nullptr) {
        recorder->Notify(message);
    }
    kernel::ExitFromEntry();
}

constexpr EntryPair pairs[] = {
    {0, InitEntry},
    {1, StartEntry},
    {2, StopEntry},
    {3, DestroyEntry},
    {JointRecorder::kConnectSelector, ConnectEntry},
    {JointRecorder::kNotifySelector, NotifyEntry},
    {kEntryTableEnd, nullptr},
};
EntryPair EntryTable[std::size(pairs)];
// Each pair's entry by name, for tools that show the object's messages.
constexpr const char* entryNames[] = {"InitEntry",    "StartEntry",   "StopEntry",
                                      "DestroyEntry", "ConnectEntry", "NotifyEntry"};
// [entries]

// [program]
constexpr auto stages =
    StageList(kRequestIDPoolStage, kObjectManagerProxyStage, kServiceManagerProxyStage,
              StaticStage{ConstructPendingReplySlots, DestroyPendingReplySlots},
              kSharedMemoryStages, kInstanceStage<recorder>, kEntryTableStage<EntryTable, pairs>);

const ProgramImage image{stages, EntryTable, [] { return static_cast<VObject*>(recorder.Get()); }};

const ObjectModule module = ProgramModule<image>("JointRecorder", pairs, entryNames);
// [program]

}  // namespace

const ObjectModule& JointRecorderModule() {
    return module;
}
