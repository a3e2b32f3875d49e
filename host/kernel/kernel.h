// The host kernel's façade: the one interface the gate bindings, the system objects and the tests
// use. Each job lives in a part of its own (objects, delivery, system calls, virtual clock, shared
// memory, memory blocks); the façade puts every gate through the fault plan, then hands it on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtin_object.h"
#include "capture.h"
#include "delivery.h"
#include "fault_plan.h"
#include "kernel_log.h"
#include "kernel_status.h"
#include "log_streaks.h"
#include "memory_blocks.h"
#include "object_table.h"
#include "runtime/kernel_gate_table.h"
#include "shared_memory.h"
#include "system_calls.h"
#include "virtual_clock.h"

namespace host {

class Kernel {
  public:
    Kernel();
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // --- Objects -------------------------------------------------------------------------------
    ObjectId AddBuiltin(std::string name, BuiltinObject& object);
    // Fills the module's gate table, hands it the start block and runs its prologue. Refused
    // (kNoObject) while an object loaded from the same gate table is still there.
    ObjectId Load(const ObjectModule& module, uint32_t minimumHeapRequest = 16384);
    // Static destruction of a loaded object, then everything it held in the kernel goes: views,
    // regions, memory blocks, pending deliveries and requests. Refused while it is in an entry.
    void Unload(ObjectId object);
    // A loaded object whose code runs elsewhere (in a process of its own): the kernel keeps its
    // record exactly as for Load and goes through `image` to run its prologue and entries and to
    // map its memory.
    ObjectId LoadImage(std::string name, ObjectImage& image, uint32_t minimumHeapRequest = 16384);
    // The image of `object` is gone mid-life (its process died): it gets nothing more, and as
    // soon as no entry of it is on the stack it is retired like an unloaded object (its requests
    // answered as unanswerable, its regions and views gone) after the retirement handler ran.
    void ObjectDied(ObjectId object, const std::string& why);
    void SetRetirementHandler(std::function<void(ObjectId)> handler) {
        retirementHandler_ = std::move(handler);
    }
    // Shown every request a SendForReply has queued: the caller, the target entry and the bytes.
    using RequestWatcher =
        std::function<void(ObjectId, ObjectId, uint32_t, std::span<const uint8_t>)>;
    void SetRequestWatcher(RequestWatcher watcher) { requestWatcher_ = std::move(watcher); }
    // Shown every Send refused because the delivery FIFO is full, with the same arguments: a
    // message lost under load that a system object may have to make good.
    void SetQueueFullWatcher(RequestWatcher watcher) { queueFullWatcher_ = std::move(watcher); }
    // A lifecycle event as a Call from the kernel itself (object id 0); gives the kernel's status
    // and stores the object's answer in `status`.
    int32_t SendLifecycle(ObjectId object, LifecycleCode code, int32_t* status);

    std::optional<ObjectId> IdOf(std::string_view name) const;
    // The id the next object added or loaded gets (so that faults can be planned before a load).
    ObjectId NextObjectId() const { return objects_.NextId(); }
    std::string NameOf(ObjectId object) const;
    std::vector<ObjectId> LoadedObjects() const;
    bool IsAborted(ObjectId object) const;

    // --- Messaging (the caller's id names who is asking) ---------------------------------------
    // Inline, so that the message goes from its sender straight to the delivery's checks.
    int32_t Send(ObjectId caller, ObjectId target, uint32_t selector, const void* message,
                 std::size_t size) {
        return Gated(
            caller, Gate::Send, [&]() __attribute__((always_inline))->int32_t {
                const int32_t status = delivery_.Send(caller, target, selector, message, size);
                if (status == kQueueFull) [[unlikely]] {
                    SendRefusedForRoom(caller, target, selector, message, size);
                }
                return status;
            });
    }
    int32_t Call(ObjectId caller, ObjectId target, uint32_t selector, const void* request,
                 std::size_t requestSize, void* reply, std::size_t replySize);
    int32_t SendForReply(ObjectId caller, ObjectId target, uint32_t selector, const void* message,
                         std::size_t size, ReplyHandle* handle);
    int32_t Reply(ObjectId caller, const void* message, std::size_t size);
    // Delivers messages to other objects until the answer named by `handle` is there.
    int32_t WaitForReply(ObjectId caller, const ReplyHandle& handle, void* buffer, std::size_t size,
                         std::size_t* received);
    int32_t FindObjectByName(ObjectId caller, const char* name, int32_t* objectId);
    int32_t GetMyObjectID(ObjectId caller, int32_t* objectId);
    int32_t ExitFromEntry(ObjectId caller);
    int32_t ExitFromPrologue(ObjectId caller);
    int32_t AbortObject(ObjectId caller);
    int32_t RuntimeSetUp(ObjectId caller);
    int32_t RuntimeTearDown(ObjectId caller);

    // --- Memory --------------------------------------------------------------------------------
    int32_t NewMemoryBlock(ObjectId caller, std::size_t size, void** address);
    int32_t DeleteMemoryBlock(ObjectId caller, void* address);
    int32_t GetPageSize(ObjectId caller, std::size_t* size);
    int32_t NewSharedMemoryRegion(ObjectId caller, std::size_t size, int32_t mode,
                                  int32_t* regionId, void** base);
    int32_t AllowToAttachMemoryRegion(ObjectId caller, int32_t regionId, int32_t mode);
    // Inline, as Send: a built-in attacher goes through both for every record it reads. `size`,
    // when not null, is given the view's length as well.
    int32_t AttachMemoryRegion(ObjectId caller, int32_t regionId, void** base,
                               std::size_t* size = nullptr) {
        return Gated(caller, Gate::AttachMemoryRegion, [&]() -> int32_t {
            return sharedMemory_.Attach(caller, regionId, base, size);
        });
    }
    int32_t DetachMemoryRegion(ObjectId caller, int32_t regionId) {
        return Gated(caller, Gate::DetachMemoryRegion,
                     [&]() -> int32_t { return sharedMemory_.Detach(caller, regionId); });
    }
    int32_t DeleteSharedMemoryRegion(ObjectId caller, int32_t regionId);
    const SharedMemory& Regions() const { return sharedMemory_; }

    // --- System calls --------------------------------------------------------------------------
    int32_t SystemCall(ObjectId caller, int32_t callClass, int32_t function, KernelWord* block);
    // A suspended reply wait's system call, made again once the wait can end (see delivery.h).
    int32_t ResumeSystemCall(ObjectId caller, int32_t callClass, int32_t function,
                             KernelWord* block);
    void SetConsole(std::istream* input, std::ostream* output);

    // --- Running -------------------------------------------------------------------------------
    // Delivers the oldest pending message; false when nothing is pending.
    bool DeliverNext() {
        RetireDeadObjects();
        return delivery_.DeliverNext();
    }
    // Delivers until nothing is pending, advancing virtual time to the next timer when idle,
    // until no timer is left, virtual time would pass `untilMs`, or a stop is requested.
    void Run(uint64_t untilMs = UINT64_MAX);
    // While `*stop` holds (set from a signal handler, say), Run returns before its next step;
    // nullptr: never.
    void SetStopRequest(const std::atomic<bool>* stop) { stop_ = stop; }
    bool HasPending() const { return delivery_.HasPending(); }
    // The seq of the message DeliverNext delivers next, when the oldest pending one can go at once.
    std::optional<uint64_t> NextDeliverySeq() const { return delivery_.FrontSeq(); }
    // Moves virtual time to the next timer and runs its tick, delivering nothing of what it
    // queued; false when no timer is left.
    bool FireNextTimer() { return clock_.FireNext(UINT64_MAX, clock_.StartPacing()); }
    // SendForReply requests whose answer has not yet reached their requester.
    std::size_t RequestsInFlight() const { return delivery_.RequestsInFlight(); }
    uint64_t NowMs() const { return clock_.NowMs(); }
    // Pace virtual time to the wall clock.
    void SetRealTime(bool on) { clock_.SetRealTime(on); }
    // A periodic timer on virtual time; its first tick is one period from now.
    // Timers due at the same time fire in the order they were added (see virtual_clock.h).
    int32_t AddTimer(uint64_t periodMs, std::function<void()> tick) {
        return clock_.AddTimer(periodMs, std::move(tick));
    }
    void CancelTimer(int32_t timer) { clock_.CancelTimer(timer); }

    FaultPlan& Faults() { return faults_; }
    Capture& CaptureLog() { return capture_; }
    void SetLog(std::ostream* log) { log_.Stream() = log; }
    std::ostream* Log() const { return log_.Stream(); }

  private:
    // Counts the gate use; true when the fault plan fails it, with the status to give in `status`.
    // Inline: every gate call starts here, and while nothing is planned it is an increment. A plain
    // bool: a flag and a status given back as one value cost every gate a few instructions to
    // take apart.
    bool Faulted(ObjectId caller, Gate gate, int32_t& status) {
        if (faults_.CountUnplanned(caller)) [[likely]] {
            return false;
        }
        return PlannedFault(caller, gate, status);
    }
    // Out of line but not cold: what follows a use that does not fail is the gate's usual path.
    [[gnu::noinline]] bool PlannedFault(ObjectId caller, Gate gate, int32_t& status);
    // Every gate: the fault plan's status when it fails this use, else what `body` gives.
    template <typename Body>
    int32_t Gated(ObjectId caller, Gate gate, Body&& body) {
        if (int32_t fault = kKernelOk; Faulted(caller, gate, fault)) {
            return fault;
        }
        return body();
    }
    // Unloads the objects that died once none of their entries is running any more.
    // Checked before every delivery: nothing to look through until an object has died.
    void RetireDeadObjects() {
        if (deathsToRetire_) {
            UnloadDeadObjects();
        }
    }
    void UnloadDeadObjects();
    [[gnu::cold, gnu::noinline]] void SendRefusedForRoom(ObjectId caller, ObjectId target,
                                                         uint32_t selector, const void* message,
                                                         std::size_t size) const;

    // In the order they depend on each other: each part is built after the parts it uses and
    // destroyed before them.
    KernelLog log_;
    Capture capture_;
    FaultPlan faults_;
    VirtualClock clock_;
    ObjectTable objects_;
    MessageDelivery delivery_;
    SystemCalls systemCalls_;
    SharedMemory sharedMemory_;
    MemoryBlocks memoryBlocks_;
    std::function<void(ObjectId)> retirementHandler_;
    RequestWatcher requestWatcher_;
    RequestWatcher queueFullWatcher_;
    LogStreaks<std::pair<ObjectId, std::string>> nameMisses_;  // (caller, name looked for)
    const std::atomic<bool>* stop_ = nullptr;
    bool deathsToRetire_ = false;  // an object died and is not unloaded yet
};

}  // namespace host
