/*
 * Builds the program of an object that takes part in the normal observer protocol until the
 * current plan tells it to fail. The stage list sets up the proxies, reply slots and shared
 * memory, then the probe, then the entry table, through which messages reach the probe by
 * selector. Construction, initialisation and each notification call FailIfPlanned, which returns
 * at once unless the plan names that place. The probe pointer in the image and the entries both
 * refer to the one static instance.
 */
#include <csignal>
#include <cstdlib>
#include <iterator>

#include "comm/loopback.h"
#include "comm/vobserver.h"
#include "comm/vsubject.h"
#include "crash_probe.h"
#include "platform/object_manager_proxy.h"
#include "platform/request_id_pool.h"
#include "platform/service_manager_proxy.h"
#include "runtime/kernel_services.h"
#include "runtime/program.h"
#include "runtime/static_instance.h"
#include "shm/shm_stages.h"

namespace crash_probe {
namespace {

// A write through null that ends the process with SIGSEGV in every build: the sanitizers would
// otherwise report it themselves and abort, and the kernel is to see the fault the robot sees.
__attribute__((no_sanitize("undefined"))) void WriteThroughNull() {
    std::signal(SIGSEGV, SIG_DFL);
    // volatile keeps the compiler from dropping or rewriting the store, which it could otherwise
    // do with a write through a known null.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

constexpr uint32_t kDropSelector = 8;  // takes the flood's messages and does nothing

// Sends until the kernel refuses one: the queue is then full.
void FillQueue() {
    int32_t self = 0;
    kernel::GetMyObjectID(&self);
    const int32_t nothing = 0;
    while (kernel::Send(self, kDropSelector, &nothing, sizeof nothing) == 0) {
    }
}

// The vector number counts only for Where::Vector. With the plan {Exit, Vector, 3}, the calls for
// vectors 0, 1 and 2 return and the fourth notification ends the process.
void FailIfPlanned(Where where, uint32_t vector = 0) {
    const Plan& plan = CurrentPlan();
    if (plan.where != where || (where == Where::Vector && plan.vector != vector)) {
        return;
    }
    switch (plan.fault) {
        case Fault::None:
            return;
        case Fault::NullWrite:
            WriteThroughNull();
            return;
        case Fault::Abort:
            std::abort();
        case Fault::Exit:
            // _Exit runs no destructors or atexit handlers, so the process goes without any
            // orderly shutdown.
            std::_Exit(3);
        case Fault::Hang:
            for (;;) {
            }
        case Fault::Flood:
            // Unlike the fatal faults this one returns, so Notify goes on to send its ready report
            // while the queue is full.
            FillQueue();
            return;
    }
}

class Probe : public VObject {
  public:
    static constexpr int32_t kConnectSelector = 4;
    static constexpr int32_t kNotifySelector = 5;
    static constexpr int32_t kControlSelector = 6;
    static constexpr int32_t kReadySelector = 7;

    ~Probe() override {
        delete observer_;
        delete subject_;
    }
    VStatus DoInit(const LifecycleEvent&) override {
        // Comes before the observer and subject exist and before either service is registered. The
        // destructor copes with that state, as deleting a null pointer does nothing.
        FailIfPlanned(Where::Init);
        observer_ = new VObserver();
        subject_ = new VSubject();
        const auto self = static_cast<int32_t>(ObjectId());
        observer_->SetNotify({self, kNotifySelector});
        subject_->SetReadyEntry({self, kReadySelector});
        const VStatus registered = RegisterServiceEntry({self, kControlSelector}, kSubjectName);
        return registered != kVStatusOK
                   ? registered
                   : RegisterServiceEntry({self, kConnectSelector}, kServiceName);
    }
    VStatus DoStart(const LifecycleEvent&) override {
        observer_->SendReadyToAll(KindReady);
        return kVStatusOK;
    }
    void Connect(const void* message) {
        observer_->ConnectHandler(static_cast<const ConnectRequest*>(message), kVStatusOK);
        observer_->SendReadyToAll(KindReady);
    }
    void Notify(const void* message) {
        ReceivedNotification received;
        observer_->NotifyHandler(message, &received);
        // The message is handled before the fault and the ready report comes after it, so a probe
        // that dies here has taken the vector but never reports ready for it. The counter advances
        // with or without a planned fault.
        FailIfPlanned(Where::Vector, vectors_++);
        observer_->SendReadyToAll(KindReady);
    }

    // The subject only answers its observers' control messages and ready reports.
    void Control(const void* message) {
        subject_->ControlHandler(static_cast<const ControlMessage*>(message), kVStatusOK);
    }
    void Ready(const void* message) { subject_->ReadyHandler(message); }

  private:
    VObserver* observer_ = nullptr;
    VSubject* subject_ = nullptr;
    uint32_t vectors_ = 0;
};

StaticInstance<Probe> probe;

// Each of the probe's own entries hands its message to one handler of the live probe.
template <void (Probe::*Handle)(const void*)>
void ProbeEntry(const void* message) {
    // A null message or a probe that is not live skips only the handler; ExitFromEntry is still
    // called, so the entry ends properly either way.
    if (probe.IsLive() && message != nullptr) {
        (probe.Get()->*Handle)(message);
    }
    kernel::ExitFromEntry();
}

void ConstructProbe() {
    // A prologue fault strikes before Construct, so no live probe exists yet.
    FailIfPlanned(Where::Prologue);
    probe.Construct();
}

constexpr EntryPair pairs[] = {
    {0, InitEntry},
    {1, StartEntry},
    {2, StopEntry},
    {3, DestroyEntry},
    {Probe::kConnectSelector, ProbeEntry<&Probe::Connect>},
    {Probe::kNotifySelector, ProbeEntry<&Probe::Notify>},
    {Probe::kControlSelector, ProbeEntry<&Probe::Control>},
    {Probe::kReadySelector, ProbeEntry<&Probe::Ready>},
    {kDropSelector, [](const void*) { kernel::ExitFromEntry(); }},
    {kEntryTableEnd, nullptr},
};
// Sized from pairs, end marker included; the last stage is given both, so a new selector needs
// only a new row in pairs.
EntryPair EntryTable[std::size(pairs)];

constexpr auto stages = StageList(
    kRequestIDPoolStage, kObjectManagerProxyStage, kServiceManagerProxyStage,
    StaticStage{ConstructPendingReplySlots, DestroyPendingReplySlots}, kSharedMemoryStages,
    StaticStage{ConstructProbe, [] { probe.Destroy(); }}, kEntryTableStage<EntryTable, pairs>);

const ProgramImage image{stages, EntryTable, [] { return static_cast<VObject*>(probe.Get()); }};

const ObjectModule module = ProgramModule<image>("CrashProbe");

}  // namespace

Plan& CurrentPlan() {
    // The default plan has Fault::None, so the probe behaves as a plain observer until a test sets
    // another.
    static Plan plan;
    return plan;
}

const ObjectModule& CrashProbeModule() {
    return module;
}

}  // namespace crash_probe
