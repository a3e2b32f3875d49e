/*
 * Carries out the kernel's out-of-line work: loading and unloading objects, and handing gate calls
 * to the part that does the job. A gate method wraps its work in Gated, which counts the use and
 * may return a planned status before the body runs; the reply wait and the system calls go
 * straight to their parts instead. A reported death only marks the object, and a later safe point
 * unloads it. Run drives everything, delivering messages first and advancing virtual time when
 * none can be delivered.
 */
#include "kernel.h"

#include <cstring>
#include <iostream>

#include "gate_bindings.h"
#include "wire/system_object_records.h"

namespace host {
namespace {

// A name an object gave, quoted for a log line: bytes that are not printable ASCII are shown as
// \xNN, so the name cannot break or forge a line.
std::string QuotedName(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        // Where char is signed, a byte from 0x80 up would be negative: it would fail the range
        // test's upper half and give a negative index into kDigits.
        const auto byte = static_cast<unsigned char>(c);
        // The quote and the backslash are escaped too, so the closing quote is unambiguous and a
        // name that holds the four characters \x0a cannot be mistaken for an escaped newline.
        if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
            static const char kDigits[] = "0123456789abcdef";
            quoted += "\\x";
            // High digit first: a newline, 0x0a, gives 0 and then a, so it is logged as \x0a.
            quoted += kDigits[byte >> 4];
            quoted += kDigits[byte & 15];
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

}  // namespace

// Members are built in the order the class declares them, not in the order of this list; capture_,
// faults_ and clock_ are default-built before the parts that take them. Stream() on the non-const
// log_ yields the pointer by reference, which lets a receiver follow a later SetLog.
Kernel::Kernel()
    : log_(&std::cerr),
      objects_(log_),
      delivery_(objects_, capture_, clock_, log_),
      systemCalls_(objects_, delivery_, faults_, log_),
      sharedMemory_(capture_, log_.Stream()),
      memoryBlocks_(objects_, log_) {}

Kernel::~Kernel() {
    // Works on a list of ids taken beforehand, because Unload erases records. This runs before any
    // member is destroyed, so teardown code can still reach every part of the kernel. An object
    // that is still busy is refused by Unload and gets no teardown.
    std::vector<ObjectId> loaded = LoadedObjects();
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
        Unload(*it);
    }
}

bool Kernel::PlannedFault(ObjectId caller, Gate gate, int32_t& status) {
    // Faulted comes here only after CountUnplanned returned false and counted nothing, so this
    // call is the one that counts the use. `status` is written only when the result is true.
    const std::optional<int32_t> planned = faults_.UseGate(caller, gate);
    if (!planned) {
        return false;
    }
    log_.Refuse(*planned, "fault plan: gate " + std::to_string(static_cast<uint32_t>(gate)) + " (" +
                              GateName(gate) + ") of object " + objects_.Describe(caller) +
                              " fails with " + std::to_string(*planned));
    status = *planned;
    return true;
}

// --- Objects -----------------------------------------------------------------------------------

ObjectId Kernel::AddBuiltin(std::string name, BuiltinObject& object) {
    const KernelObject& record = objects_.Add(std::move(name), &object, nullptr);
    // The name is read back from the record because the argument has been moved from.
    capture_.Object(record.id, record.name);
    return record.id;
}

ObjectId Kernel::Load(const ObjectModule& module, uint32_t minimumHeapRequest) {
    // A program image's globals are one object's data: a second load would rebind the running
    // object's gates and build its singletons over the live ones.
    if (const KernelObject* other = objects_.LoadedFrom(module.gateTable)) {
        log_.Refuse(kBadArgument, std::string("Load of ") + module.name + " refused: object " +
                                      objects_.Describe(other->id) + " runs in that program image");
        return kNoObject;
    }
    // The record comes first because binding the gates needs its id, and the gates must be bound
    // before the prologue, which has to call ExitFromPrologue through them.
    KernelObject& record = objects_.Add(module.name, nullptr, &module);
    capture_.Object(record.id, record.name);

    BindGates(*module.gateTable, *this, record.id);
    // Lives on this stack frame, so the pointer the prologue gets is good only until Load returns.
    const StartBlock startBlock{minimumHeapRequest};
    record.inPrologue = true;
    module.prologue(&startBlock);
    record.inPrologue = false;
    // Neither this check nor the next one undoes the load: the reason is logged, the record stays
    // and the caller still gets a valid id, not kNoObject.
    if (!record.prologueDone) {
        log_.Refuse(kBadArgument, "prologue of object " + objects_.Describe(record.id) +
                                      " returned without ExitFromPrologue");
    }
    if (!record.entriesReady) {
        log_.Refuse(kBadArgument,
                    "object " + objects_.Describe(record.id) + " registered no entry table");
    }
    return record.id;
}

ObjectId Kernel::LoadImage(std::string name, ObjectImage& image, uint32_t minimumHeapRequest) {
    KernelObject& record = objects_.Add(std::move(name), nullptr, nullptr);
    record.image = &image;
    // Copied out because the RetireDeadObjects call at the end may erase the record; after it
    // neither `record` nor its name may be used.
    const ObjectId id = record.id;
    capture_.Object(id, record.name);
    // Set before Start, so that shared memory already knows the image when the prologue asks for a
    // region.
    sharedMemory_.SetImage(id, &image);

    record.inPrologue = true;
    image.Start(*this, id, StartBlock{minimumHeapRequest});
    record.inPrologue = false;
    // An image that died in its prologue has had its death logged already; the checks are skipped
    // so that the log does not blame a missing step as well.
    if (!record.dead && !record.prologueDone) {
        log_.Refuse(kBadArgument, "prologue of object " + objects_.Describe(id) +
                                      " returned without ExitFromPrologue");
    }
    if (!record.dead && !record.entriesReady) {
        log_.Refuse(kBadArgument, "object " + objects_.Describe(id) + " registered no entry table");
    }
    // Must stay last. An object that died while starting is unloaded here, so the id returned may
    // name an object that is already gone.
    RetireDeadObjects();
    return id;
}

// Only marks the object, since one of its entries may still be on the stack. The unloading happens
// in RetireDeadObjects, at the next DeliverNext, at the end of a Call or at the end of LoadImage.
// A second report for the same object is ignored, so the first reason is the one logged.
void Kernel::ObjectDied(ObjectId object, const std::string& why) {
    KernelObject* record = objects_.Find(object);
    if (record == nullptr || record->dead) {
        return;
    }
    record->dead = true;
    record->aborted = true;
    deathsToRetire_ = true;
    log_.Line("object " + objects_.Describe(object) + " died: " + why);
}

void Kernel::UnloadDeadObjects() {
    // Cleared before the loop, not after it: a death reported while the handler or Unload runs
    // sets it again and is picked up next time instead of being lost.
    deathsToRetire_ = false;
    for (const ObjectId id : objects_.LoadedObjects()) {
        const KernelObject* record = objects_.Find(id);
        // The record is looked up afresh for each id, as the handler run for an earlier object may
        // have unloaded this one.
        if (record == nullptr || !record->dead) {
            continue;
        }
        if (record->Busy()) {
            deathsToRetire_ = true;  // retired once its entry has returned
            continue;
        }
        // Runs before Unload, while the object's id and name can still be looked up.
        if (retirementHandler_) {
            retirementHandler_(id);
        }
        Unload(id);
    }
}

// The order matters: the object's own teardown runs first, with its record and gates in place,
// then the parts drop what they hold for it, and the record goes before requesters hear of the
// loss. Unknown ids and built-ins, which have neither module nor image, are ignored.
void Kernel::Unload(ObjectId id) {
    KernelObject* record = objects_.Find(id);
    if (record == nullptr || (record->module == nullptr && record->image == nullptr)) {
        return;
    }
    if (record->Busy()) {
        log_.Refuse(kTargetBusy, "Unload of object " + objects_.Describe(id) +
                                     " refused: it is in the middle of an entry");
        return;
    }
    if (record->image != nullptr) {
        record->image->End();
    } else {
        // Static destructors may still call gates, so the table is unbound only afterwards.
        record->module->staticTeardown();
        UnbindGates(*record->module->gateTable);
    }
    // The regions and views are dropped while shared memory still has the image registered; the
    // next line then takes the image away.
    sharedMemory_.ForgetObject(id);
    sharedMemory_.SetImage(id, nullptr);
    // The streaks are keyed by caller and name, so this drops what the object looked for, not
    // other objects' failed searches for its name.
    nameMisses_.ForgetIf([id](const auto& miss) { return miss.first == id; });
    memoryBlocks_.ForgetObject(id);
    const std::vector<int32_t> undelivered = delivery_.ForgetObject(id);
    objects_.Erase(id);
    // Only now: a requester told of the loss must no longer find the object.
    delivery_.AbandonRequests(undelivered, "the object was unloaded");
}

// The code travels twice: Stop is selector 2 and also the first field of the message. As this goes
// through Call with the kernel as caller, it counts as a gate use of object 0 in the fault plan.
// When the call fails before an answer is written, `status` receives the preset 1.
int32_t Kernel::SendLifecycle(ObjectId object, LifecycleCode code, int32_t* status) {
    const wire::LifecycleEvent message{static_cast<int32_t>(code), 0, 0, 0};
    // Preset as the object's own callers do: an answer that leaves the status unwritten reads as 1.
    wire::ReplyRecord reply{wire::kTypeReplyTag, 1};
    const int32_t result = Call(kKernelObjectId, object, static_cast<uint32_t>(code), &message,
                                sizeof message, &reply, sizeof reply);
    if (status != nullptr) {
        *status = reply.status;
    }
    return result;
}

std::optional<ObjectId> Kernel::IdOf(std::string_view name) const {
    return objects_.IdOf(name);
}

std::string Kernel::NameOf(ObjectId object) const {
    return objects_.NameOf(object);
}

std::vector<ObjectId> Kernel::LoadedObjects() const {
    return objects_.LoadedObjects();
}

bool Kernel::IsAborted(ObjectId object) const {
    return objects_.IsAborted(object);
}

int32_t Kernel::FindObjectByName(ObjectId caller, const char* name, int32_t* objectId) {
    return Gated(caller, Gate::FindObjectByName, [&]() -> int32_t {
        if (name == nullptr || objectId == nullptr) {
            return log_.Refuse(kBadArgument, "FindObjectByName with a null name or out pointer");
        }
        // At most 256 bytes are read, so a name without a terminator cannot run on further; a
        // longer name is cut there and looked up in its cut form.
        const std::string_view wanted(name, strnlen(name, 256));
        const std::optional<ObjectId> id = objects_.IdOf(wanted);
        if (!id) {
            std::pair<ObjectId, std::string> asked{caller, std::string(wanted)};
            // The object's own status says only "not found"; here is who asked for what.
            if (nameMisses_.Fails(asked)) {
                log_.Line("FindObjectByName from object " + objects_.Describe(caller) +
                          " found no object named " + QuotedName(wanted) +
                          " (further misses are not logged until it is found)");
            }
            return kNameNotFound;
        }
        // Asking Any first spares a successful lookup the copy of the name, unless some miss is on
        // record. Clearing the streak lets a later miss of the same name be logged again.
        if (nameMisses_.Any()) {
            nameMisses_.Succeeds({caller, std::string(wanted)});
        }
        *objectId = *id;
        return kKernelOk;
    });
}

int32_t Kernel::GetMyObjectID(ObjectId caller, int32_t* objectId) {
    return Gated(caller, Gate::GetMyObjectID, [&]() -> int32_t {
        if (objectId == nullptr) {
            return log_.Refuse(kBadArgument, "GetMyObjectID with a null out pointer");
        }
        *objectId = caller;
        return kKernelOk;
    });
}

int32_t Kernel::ExitFromEntry(ObjectId caller) {
    return Gated(caller, Gate::ExitFromEntry,
                 [&]() -> int32_t { return objects_.ExitFromEntry(caller); });
}

int32_t Kernel::ExitFromPrologue(ObjectId caller) {
    return Gated(caller, Gate::ExitFromPrologue,
                 [&]() -> int32_t { return objects_.ExitFromPrologue(caller); });
}

int32_t Kernel::AbortObject(ObjectId caller) {
    return Gated(caller, Gate::AbortObject,
                 [&]() -> int32_t { return objects_.AbortObject(caller); });
}

int32_t Kernel::RuntimeSetUp(ObjectId caller) {
    // There is nothing to set up here, yet the gate still goes through Gated, so it is counted and
    // can be made to fail. The same holds for RuntimeTearDown.
    return Gated(caller, Gate::RuntimeSetUp, [&]() -> int32_t { return kKernelOk; });
}

int32_t Kernel::RuntimeTearDown(ObjectId caller) {
    return Gated(caller, Gate::RuntimeTearDown, [&]() -> int32_t { return kKernelOk; });
}

// --- Messaging ---------------------------------------------------------------------------------

int32_t Kernel::SendForReply(ObjectId caller, ObjectId target, uint32_t selector,
                             const void* message, std::size_t size, ReplyHandle* handle) {
    return Gated(caller, Gate::SendForReply, [&]() -> int32_t {
        const int32_t status =
            delivery_.SendForReply(caller, target, selector, message, size, handle);
        // The watcher sees only requests that were accepted. Its span points at the sender's own
        // bytes without a copy, so a watcher that needs them later must copy them.
        if (status == kKernelOk && requestWatcher_) {
            requestWatcher_(caller, target, selector,
                            std::span(static_cast<const uint8_t*>(message), size));
        }
        return status;
    });
}

void Kernel::SendRefusedForRoom(ObjectId caller, ObjectId target, uint32_t selector,
                                const void* message, std::size_t size) const {
    if (queueFullWatcher_) {
        queueFullWatcher_(caller, target, selector,
                          std::span(static_cast<const uint8_t*>(message), size));
    }
}

int32_t Kernel::Call(ObjectId caller, ObjectId target, uint32_t selector, const void* request,
                     std::size_t requestSize, void* reply, std::size_t replySize) {
    return Gated(caller, Gate::Call, [&]() -> int32_t {
        const int32_t status =
            delivery_.Call(caller, target, selector, request, requestSize, reply, replySize);
        // The target may have died inside the nested entry. If the caller died too, it is still
        // busy while its entry runs, so it is skipped and the flag stays set for a later pass.
        RetireDeadObjects();
        return status;
    });
}

int32_t Kernel::Reply(ObjectId caller, const void* message, std::size_t size) {
    return Gated(caller, Gate::Reply,
                 [&]() -> int32_t { return delivery_.Reply(caller, message, size); });
}

// The reply wait is a system call, not a gate: its fault point is the system call's.
int32_t Kernel::WaitForReply(ObjectId caller, const ReplyHandle& handle, void* buffer,
                             std::size_t size, std::size_t* received) {
    return delivery_.WaitForReply(caller, handle, buffer, size, received);
}

// --- Memory ------------------------------------------------------------------------------------

int32_t Kernel::NewMemoryBlock(ObjectId caller, std::size_t size, void** address) {
    // With FailGate(5, NewMemoryBlock, 2, -11) planned, object 5's first request is served and its
    // second returns -11 before the body runs: no block is made and `address` is left unwritten.
    return Gated(caller, Gate::NewMemoryBlock,
                 [&]() -> int32_t { return memoryBlocks_.New(caller, size, address); });
}

int32_t Kernel::DeleteMemoryBlock(ObjectId caller, void* address) {
    return Gated(caller, Gate::DeleteMemoryBlock,
                 [&]() -> int32_t { return memoryBlocks_.Delete(caller, address); });
}

int32_t Kernel::GetPageSize(ObjectId caller, std::size_t* size) {
    return Gated(caller, Gate::GetPageSize, [&]() -> int32_t {
        if (size == nullptr) {
            return log_.Refuse(kBadArgument, "GetPageSize with a null out pointer");
        }
        *size = SharedMemory::PageSize();
        return kKernelOk;
    });
}

int32_t Kernel::NewSharedMemoryRegion(ObjectId caller, std::size_t size, int32_t mode,
                                      int32_t* regionId, void** base) {
    return Gated(caller, Gate::NewSharedMemoryRegion, [&]() -> int32_t {
        // Mode 2 is the only one accepted; any other is refused before a region exists or an out
        // pointer is written.
        if (mode != 2) {
            return log_.Refuse(kBadArgument,
                               "NewSharedMemoryRegion with mode " + std::to_string(mode));
        }
        return sharedMemory_.Create(caller, size, regionId, base);
    });
}

int32_t Kernel::AllowToAttachMemoryRegion(ObjectId caller, int32_t regionId, int32_t mode) {
    return Gated(caller, Gate::AllowToAttachMemoryRegion,
                 [&]() -> int32_t { return sharedMemory_.AllowAttach(caller, regionId, mode); });
}

int32_t Kernel::DeleteSharedMemoryRegion(ObjectId caller, int32_t regionId) {
    return Gated(caller, Gate::DeleteSharedMemoryRegion,
                 [&]() -> int32_t { return sharedMemory_.Delete(caller, regionId); });
}

// --- System calls ------------------------------------------------------------------------------

int32_t Kernel::SystemCall(ObjectId caller, int32_t callClass, int32_t function,
                           KernelWord* block) {
    // Not wrapped in Gated: systemCalls_ was built with the fault plan, which tells system calls
    // apart by class and function rather than by gate.
    return systemCalls_.Invoke(caller, callClass, function, block);
}

int32_t Kernel::ResumeSystemCall(ObjectId caller, int32_t callClass, int32_t function,
                                 KernelWord* block) {
    return systemCalls_.Resume(caller, callClass, function, block);
}

void Kernel::SetConsole(std::istream* input, std::ostream* output) {
    systemCalls_.SetConsole(input, output);
}

// --- Running -----------------------------------------------------------------------------------

void Kernel::Run(uint64_t untilMs) {
    // Taken once for the whole run, so every timer step is paced from the same start.
    const VirtualClock::Pacing pacing = clock_.StartPacing();
    // The short circuit sets the order: with two messages pending and a timer due, both are
    // delivered before the timer fires, and whatever its tick queues goes out before the next
    // timer. The stop flag is read before each step, so a step under way is finished. Relaxed
    // order is enough because no other data is passed through the flag.
    while ((stop_ == nullptr || !stop_->load(std::memory_order_relaxed)) &&
           (DeliverNext() || clock_.FireNext(untilMs, pacing))) {
    }
}

}  // namespace host
