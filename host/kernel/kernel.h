// The host kernel: objects with ids and names, one deterministic delivery FIFO, virtual time,
// messaging, shared memory, memory blocks, console, fault plan and the message capture.
#pragma once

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
#include <vector>

#include "builtin_object.h"
#include "capture.h"
#include "fault_plan.h"
#include "kernel_status.h"
#include "runtime/kernel_gate_table.h"
#include "shared_memory.h"

namespace host {

enum class LifecycleCode : uint32_t { Init = 0, Start = 1, Stop = 2, Destroy = 3 };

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
    // A lifecycle event as a Call from the kernel itself (object id 0); gives the kernel's status
    // and stores the object's answer in `status`.
    int32_t SendLifecycle(ObjectId object, LifecycleCode code, int32_t* status);

    std::optional<ObjectId> IdOf(std::string_view name) const;
    // The id the next object added or loaded gets (so that faults can be planned before a load).
    ObjectId NextObjectId() const { return nextObjectId_; }
    std::string NameOf(ObjectId object) const;
    std::vector<ObjectId> LoadedObjects() const;
    bool IsAborted(ObjectId object) const;

    // --- Messaging (the caller's id names who is asking) ---------------------------------------
    int32_t Send(ObjectId caller, ObjectId target, uint32_t selector, const void* message,
                 std::size_t size);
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
    int32_t AttachMemoryRegion(ObjectId caller, int32_t regionId, void** base);
    int32_t DetachMemoryRegion(ObjectId caller, int32_t regionId);
    int32_t DeleteSharedMemoryRegion(ObjectId caller, int32_t regionId);
    const SharedMemory& Regions() const { return sharedMemory_; }

    // --- System calls --------------------------------------------------------------------------
    int32_t SystemCall(ObjectId caller, int32_t callClass, int32_t function, KernelWord* block);
    void SetConsole(std::istream* input, std::ostream* output);

    // --- Running -------------------------------------------------------------------------------
    // Delivers the oldest pending message; false when nothing is pending.
    bool DeliverNext();
    // Delivers until nothing is pending, advancing virtual time to the next timer when idle,
    // until no timer is left or virtual time would pass `untilMs`.
    void Run(uint64_t untilMs = UINT64_MAX);
    bool HasPending() const { return !fifo_.empty(); }
    // SendForReply requests whose answer has not yet reached their requester.
    std::size_t RequestsInFlight() const { return requests_.size(); }
    uint64_t NowMs() const { return nowMs_; }
    // Pace virtual time to the wall clock.
    void SetRealTime(bool on) { realTime_ = on; }
    // A periodic timer on virtual time; its first tick is one period from now.
    int32_t AddTimer(uint64_t periodMs, std::function<void()> tick);
    void CancelTimer(int32_t timer);

    FaultPlan& Faults() { return faults_; }
    Capture& CaptureLog() { return capture_; }
    void SetLog(std::ostream* log) { log_ = log; }
    std::ostream* Log() const { return log_; }

  private:
    struct PendingDelivery;
    struct KernelObjectRecord;
    struct Request;

    // "id (name)" for log lines, or the bare id of an object that is gone.
    std::string Describe(ObjectId object) const;
    KernelObjectRecord* Find(ObjectId id);
    const KernelObjectRecord* Find(ObjectId id) const;
    int32_t CheckTarget(ObjectId caller, ObjectId target, uint32_t selector, std::size_t size,
                        const char* operation);
    bool HasEntry(const KernelObjectRecord& object, uint32_t selector) const;
    static EntryFunction LoadedEntry(const KernelObjectRecord& object, uint32_t selector);
    // A message with its seq, copied into a delivery buffer and recorded in the capture.
    PendingDelivery NewMessage(MessageEvent event, ObjectId from, ObjectId to, uint32_t selector,
                               const void* message, std::size_t size);
    void Dispatch(KernelObjectRecord& target, PendingDelivery& delivery);
    // Delivers the oldest message whose target is neither busy nor `skipped`.
    bool DeliverFirstExceptTo(ObjectId skipped);
    // A request that can never be answered: its waiting requester stops waiting, a built-in
    // requester is told by an empty answer with kNoAnswer, and it is forgotten.
    void AbandonRequest(int32_t handle, const std::string& why);
    // An answer for a built-in requester, delivered in FIFO order like any message.
    void QueueAnswer(ObjectId from, ObjectId to, int32_t handle, std::span<const uint8_t> bytes,
                     int32_t status);
    uint64_t NextSeq() { return nextSeq_++; }
    void LogLine(const std::string& line);
    int32_t Refuse(int32_t status, const std::string& line);
    std::optional<int32_t> Fault(ObjectId caller, Gate gate);

    std::map<ObjectId, std::unique_ptr<KernelObjectRecord>> objects_;
    std::deque<std::unique_ptr<PendingDelivery>> fifo_;
    std::map<int32_t, std::unique_ptr<Request>> requests_;  // SendForReply handles in flight
    struct Timer {
        uint64_t dueMs;
        uint64_t periodMs;
        std::function<void()> tick;
    };
    std::map<int32_t, Timer> timers_;
    int32_t nextTimer_ = 1;
    ObjectId nextObjectId_ = 1;
    int32_t nextHandle_ = 1;
    uint64_t nextSeq_ = 1;
    uint64_t nowMs_ = 0;
    bool realTime_ = false;
    std::istream* consoleIn_;
    std::ostream* consoleOut_;
    std::ostream* log_;
    Capture capture_;
    FaultPlan faults_;
    SharedMemory sharedMemory_;
    std::map<ObjectId, std::map<void*, std::size_t>> memoryBlocks_;
};

}  // namespace host
