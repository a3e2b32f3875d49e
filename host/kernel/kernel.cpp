#include "kernel.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "gate_bindings.h"

namespace host {

struct Kernel::PendingDelivery {
    enum class Kind { Message, Reply };
    enum class Answer { None, Call, Handle };

    Kind kind = Kind::Message;
    uint64_t seq = 0;
    ObjectId from = 0;
    ObjectId to = 0;
    uint32_t selector = 0;
    std::vector<uint8_t> bytes;
    std::size_t size = 0;
    Answer answer = Answer::None;
    void* replyBuffer = nullptr;  // for a Call: where the answer goes, cut to its capacity
    std::size_t replyCapacity = 0;
    int32_t handle = 0;               // SendForReply handle this message or answer belongs to
    int32_t replyStatus = kKernelOk;  // an answer's: kNoAnswer when the request was abandoned
    bool replied = false;
    bool exited = false;
};

struct Kernel::KernelObjectRecord {
    ObjectId id = 0;
    std::string name;
    BuiltinObject* builtin = nullptr;
    const ObjectModule* module = nullptr;
    const EntryPair* entryTable = nullptr;
    int32_t entryCount = 0;
    bool entriesReady = false;
    bool inPrologue = false;
    bool prologueDone = false;
    bool aborted = false;
    bool waiting = false;
    PendingDelivery* current = nullptr;

    bool Busy() const { return current != nullptr || inPrologue || waiting; }
};

struct Kernel::Request {
    ObjectId requester = 0;
    ObjectId target = 0;
    bool awaited = false;  // the requester is blocked in WaitForReply for this answer
    bool answered = false;
    bool unanswerable = false;  // its message was dropped or its entry returned without replying
    std::vector<uint8_t> answer;
};

namespace {

std::vector<uint8_t> DeliveryBuffer(const void* message, std::size_t size) {
    std::vector<uint8_t> bytes(std::max(size, kMinDeliveryBuffer), 0);
    if (size > 0) {
        std::memcpy(bytes.data(), message, size);
    }
    return bytes;
}

}  // namespace

Kernel::Kernel()
    : consoleIn_(&std::cin),
      consoleOut_(&std::cout),
      log_(&std::cerr),
      sharedMemory_(capture_, log_) {}

Kernel::~Kernel() {
    std::vector<ObjectId> loaded = LoadedObjects();
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
        Unload(*it);
    }
    fifo_.clear();
    for (auto& [object, blocks] : memoryBlocks_) {
        for (auto& [address, size] : blocks) {
            munmap(address, size);
        }
    }
}

// --- Objects -----------------------------------------------------------------------------------

Kernel::KernelObjectRecord* Kernel::Find(ObjectId id) {
    const auto found = objects_.find(id);
    return found == objects_.end() ? nullptr : found->second.get();
}

const Kernel::KernelObjectRecord* Kernel::Find(ObjectId id) const {
    const auto found = objects_.find(id);
    return found == objects_.end() ? nullptr : found->second.get();
}

ObjectId Kernel::AddBuiltin(std::string name, BuiltinObject& object) {
    auto record = std::make_unique<KernelObjectRecord>();
    record->id = nextObjectId_++;
    record->name = std::move(name);
    record->builtin = &object;
    capture_.Object(record->id, record->name);
    const ObjectId id = record->id;
    objects_[id] = std::move(record);
    return id;
}

ObjectId Kernel::Load(const ObjectModule& module, uint32_t minimumHeapRequest) {
    // A program image's globals are one object's data: a second load would rebind the running
    // object's gates and build its singletons over the live ones.
    for (const auto& [id, other] : objects_) {
        if (other->module != nullptr && other->module->gateTable == module.gateTable) {
            Refuse(kBadArgument, std::string("Load of ") + module.name + " refused: object " +
                                     Describe(id) + " runs in that program image");
            return kNoObject;
        }
    }
    auto owned = std::make_unique<KernelObjectRecord>();
    KernelObjectRecord& record = *owned;
    record.id = nextObjectId_++;
    record.name = module.name;
    record.module = &module;
    objects_[record.id] = std::move(owned);
    capture_.Object(record.id, record.name);

    BindGates(*module.gateTable, *this, record.id);
    const StartBlock startBlock{minimumHeapRequest};
    record.inPrologue = true;
    module.prologue(&startBlock);
    record.inPrologue = false;
    if (!record.prologueDone) {
        Refuse(kBadArgument,
               "prologue of object " + Describe(record.id) + " returned without ExitFromPrologue");
    }
    if (!record.entriesReady) {
        Refuse(kBadArgument, "object " + Describe(record.id) + " registered no entry table");
    }
    return record.id;
}

void Kernel::Unload(ObjectId id) {
    KernelObjectRecord* record = Find(id);
    if (record == nullptr || record->module == nullptr) {
        return;
    }
    if (record->Busy()) {
        Refuse(kTargetBusy,
               "Unload of object " + Describe(id) + " refused: it is in the middle of an entry");
        return;
    }
    const ObjectModule& module = *record->module;
    module.staticTeardown();
    UnbindGates(*module.gateTable);
    sharedMemory_.ForgetObject(id);
    if (const auto blocks = memoryBlocks_.find(id); blocks != memoryBlocks_.end()) {
        for (auto& [address, size] : blocks->second) {
            munmap(address, size);
        }
        memoryBlocks_.erase(blocks);
    }
    std::vector<int32_t> undelivered;
    std::erase_if(fifo_, [id, &undelivered](const auto& delivery) {
        if (delivery->to != id) {
            return false;
        }
        if (delivery->answer == PendingDelivery::Answer::Handle) {
            undelivered.push_back(delivery->handle);
        }
        return true;
    });
    std::erase_if(requests_, [id](const auto& request) { return request.second->requester == id; });
    objects_.erase(id);
    for (const int32_t handle : undelivered) {
        AbandonRequest(handle, "the object was unloaded");
    }
}

int32_t Kernel::SendLifecycle(ObjectId object, LifecycleCode code, int32_t* status) {
    const int32_t message[4] = {static_cast<int32_t>(code), 0, 0, 0};
    int32_t reply[2] = {2, 1};
    const int32_t result = Call(kKernelObjectId, object, static_cast<uint32_t>(code), message,
                                sizeof message, reply, sizeof reply);
    if (status != nullptr) {
        *status = reply[1];
    }
    return result;
}

std::optional<ObjectId> Kernel::IdOf(std::string_view name) const {
    for (const auto& [id, record] : objects_) {
        if (record->name == name) {
            return id;
        }
    }
    return std::nullopt;
}

std::string Kernel::NameOf(ObjectId object) const {
    if (object == kKernelObjectId) {
        return "kernel";
    }
    const KernelObjectRecord* record = Find(object);
    return record == nullptr ? std::string() : record->name;
}

std::string Kernel::Describe(ObjectId object) const {
    const std::string name = NameOf(object);
    return name.empty() ? std::to_string(object) : std::to_string(object) + " (" + name + ")";
}

std::vector<ObjectId> Kernel::LoadedObjects() const {
    std::vector<ObjectId> loaded;
    for (const auto& [id, record] : objects_) {
        if (record->module != nullptr) {
            loaded.push_back(id);
        }
    }
    return loaded;
}

bool Kernel::IsAborted(ObjectId object) const {
    const KernelObjectRecord* record = Find(object);
    return record != nullptr && record->aborted;
}

// --- Messaging ---------------------------------------------------------------------------------

void Kernel::LogLine(const std::string& line) {
    if (log_ != nullptr) {
        *log_ << "kernel: " << line << '\n';
    }
}

int32_t Kernel::Refuse(int32_t status, const std::string& line) {
    LogLine(line);
    return status;
}

std::optional<int32_t> Kernel::Fault(ObjectId caller, Gate gate) {
    const std::optional<int32_t> status = faults_.UseGate(caller, gate);
    if (status) {
        Refuse(*status, "fault plan: gate " + std::to_string(static_cast<uint32_t>(gate)) + " (" +
                            GateName(gate) + ") of object " + Describe(caller) + " fails with " +
                            std::to_string(*status));
    }
    return status;
}

bool Kernel::HasEntry(const KernelObjectRecord& object, uint32_t selector) const {
    if (object.builtin != nullptr) {
        return object.builtin->HasEntry(selector);
    }
    return object.entriesReady && LoadedEntry(object, selector) != nullptr;
}

EntryFunction Kernel::LoadedEntry(const KernelObjectRecord& object, uint32_t selector) {
    for (int32_t i = 0; i < object.entryCount; ++i) {
        if (static_cast<uint32_t>(object.entryTable[i].selector) == selector) {
            return object.entryTable[i].entry;
        }
    }
    return nullptr;
}

int32_t Kernel::CheckTarget(ObjectId caller, ObjectId target, uint32_t selector, std::size_t size,
                            const char* operation) {
    // The description is only built for a refusal: this check sits on every message's path.
    const auto refuse = [&](int32_t status, const std::string& why) {
        return Refuse(status, std::string(operation) + " from object " + Describe(caller) +
                                  " to object " + Describe(target) + " selector " +
                                  std::to_string(selector) + " refused: " + why);
    };
    const KernelObjectRecord* record = Find(target);
    if (record == nullptr) {
        return refuse(kUnknownObject, "no such object");
    }
    if (record->aborted) {
        return refuse(kTargetAborted, "the object was aborted");
    }
    if (size > kMaxMessageSize) {
        return refuse(kMessageTooLarge, std::to_string(size) + " bytes is more than 64 KiB");
    }
    if (!HasEntry(*record, selector)) {
        return refuse(kUnknownSelector, "no such entry");
    }
    // A loaded object's entries never learn the sender, so only here can its lifecycle be kept
    // from other objects.
    if (record->builtin == nullptr && selector <= static_cast<uint32_t>(LifecycleCode::Destroy) &&
        caller != kKernelObjectId) {
        return refuse(kNotPermitted, "lifecycle events come from the kernel only");
    }
    return kKernelOk;
}

Kernel::PendingDelivery Kernel::NewMessage(MessageEvent event, ObjectId from, ObjectId to,
                                           uint32_t selector, const void* message,
                                           std::size_t size) {
    PendingDelivery delivery;
    delivery.seq = NextSeq();
    delivery.from = from;
    delivery.to = to;
    delivery.selector = selector;
    delivery.bytes = DeliveryBuffer(message, size);
    delivery.size = size;
    capture_.Message(delivery.seq, nowMs_, event, from, to, selector, std::nullopt, message, size);
    return delivery;
}

int32_t Kernel::Send(ObjectId caller, ObjectId target, uint32_t selector, const void* message,
                     std::size_t size) {
    if (const auto fault = Fault(caller, Gate::Send)) {
        return *fault;
    }
    if (message == nullptr && size > 0) {
        return Refuse(kBadArgument, "Send with a null message");
    }
    if (const int32_t status = CheckTarget(caller, target, selector, size, "Send")) {
        return status;
    }
    auto delivery = std::make_unique<PendingDelivery>(
        NewMessage(MessageEvent::Send, caller, target, selector, message, size));
    fifo_.push_back(std::move(delivery));
    return kKernelOk;
}

int32_t Kernel::SendForReply(ObjectId caller, ObjectId target, uint32_t selector,
                             const void* message, std::size_t size, ReplyHandle* handle) {
    if (const auto fault = Fault(caller, Gate::SendForReply)) {
        return *fault;
    }
    if (handle == nullptr || (message == nullptr && size > 0)) {
        return Refuse(kBadArgument, "SendForReply with a null message or handle");
    }
    if (const int32_t status = CheckTarget(caller, target, selector, size, "SendForReply")) {
        return status;
    }
    auto delivery = std::make_unique<PendingDelivery>(
        NewMessage(MessageEvent::SendForReply, caller, target, selector, message, size));
    delivery->answer = PendingDelivery::Answer::Handle;
    delivery->handle = nextHandle_++;
    auto request = std::make_unique<Request>();
    request->requester = caller;
    request->target = target;
    requests_[delivery->handle] = std::move(request);
    *handle = ReplyHandle{{delivery->handle, target}};
    fifo_.push_back(std::move(delivery));
    return kKernelOk;
}

int32_t Kernel::Call(ObjectId caller, ObjectId target, uint32_t selector, const void* request,
                     std::size_t requestSize, void* reply, std::size_t replySize) {
    if (const auto fault = Fault(caller, Gate::Call)) {
        return *fault;
    }
    if ((request == nullptr && requestSize > 0) || (reply == nullptr && replySize > 0)) {
        return Refuse(kBadArgument, "Call with a null request or reply buffer");
    }
    if (caller == target) {
        return Refuse(kCallToSelf, "Call from object " + Describe(caller) + " to itself refused");
    }
    if (const int32_t status = CheckTarget(caller, target, selector, requestSize, "Call")) {
        return status;
    }
    KernelObjectRecord& record = *Find(target);
    if (record.Busy()) {
        return Refuse(kTargetBusy, "Call from object " + Describe(caller) + " to object " +
                                       Describe(target) +
                                       " refused: it is in the middle of an entry");
    }
    PendingDelivery delivery =
        NewMessage(MessageEvent::Call, caller, target, selector, request, requestSize);
    delivery.answer = PendingDelivery::Answer::Call;
    delivery.replyBuffer = reply;
    delivery.replyCapacity = replySize;
    Dispatch(record, delivery);
    if (!delivery.replied) {
        return Refuse(kNoAnswer, "Call from object " + Describe(caller) + " to object " +
                                     Describe(target) + " selector " + std::to_string(selector) +
                                     ": the entry returned without replying");
    }
    return kKernelOk;
}

int32_t Kernel::Reply(ObjectId caller, const void* message, std::size_t size) {
    if (const auto fault = Fault(caller, Gate::Reply)) {
        return *fault;
    }
    KernelObjectRecord* record = Find(caller);
    PendingDelivery* delivery = record == nullptr ? nullptr : record->current;
    if (delivery == nullptr || delivery->answer == PendingDelivery::Answer::None ||
        delivery->replied) {
        return Refuse(kNothingToReply,
                      "Reply from object " + Describe(caller) + " refused: nothing to answer");
    }
    if ((message == nullptr && size > 0) || size > kMaxMessageSize) {
        return Refuse(kBadArgument,
                      "Reply from object " + Describe(caller) + " refused: bad message");
    }
    capture_.Message(NextSeq(), nowMs_, MessageEvent::Reply, caller, delivery->from, std::nullopt,
                     delivery->seq, message, size);
    delivery->replied = true;
    if (delivery->answer == PendingDelivery::Answer::Call) {
        if (size > 0) {
            std::memcpy(delivery->replyBuffer, message, std::min(size, delivery->replyCapacity));
        }
        return kKernelOk;
    }
    const auto request = requests_.find(delivery->handle);
    if (request == requests_.end()) {
        return kKernelOk;  // the requester gave up waiting; the answer has nowhere to go
    }
    const KernelObjectRecord* requester = Find(request->second->requester);
    const auto* bytes = static_cast<const uint8_t*>(message);
    // A built-in gets its answer as a delivery unless it is blocked waiting for exactly this one.
    if (requester != nullptr && requester->builtin != nullptr && !request->second->awaited) {
        QueueAnswer(caller, requester->id, delivery->handle, {bytes, size}, kKernelOk);
        requests_.erase(request);
    } else {
        request->second->answered = true;
        request->second->answer.assign(bytes, bytes + size);
    }
    return kKernelOk;
}

int32_t Kernel::WaitForReply(ObjectId caller, const ReplyHandle& handle, void* buffer,
                             std::size_t size, std::size_t* received) {
    const auto found = requests_.find(handle.word[0]);
    if (found == requests_.end() || found->second->requester != caller ||
        (buffer == nullptr && size > 0)) {
        return Refuse(kBadArgument,
                      "reply wait of object " + Describe(caller) + " refused: no such request");
    }
    Request& request = *found->second;
    request.awaited = true;
    KernelObjectRecord* record = Find(caller);
    const bool wasWaiting = record != nullptr && record->waiting;
    if (record != nullptr) {
        record->waiting = true;
    }
    // The waiting object gets nothing meanwhile; everything else is delivered in order.
    while (!request.answered && !request.unanswerable && DeliverFirstExceptTo(caller)) {
    }
    if (record != nullptr) {
        record->waiting = wasWaiting;
    }
    if (!request.answered) {
        requests_.erase(handle.word[0]);
        return Refuse(kWaitFailed, "reply wait of object " + Describe(caller) +
                                       " failed: nothing left that could answer");
    }
    const std::size_t copied = std::min(size, request.answer.size());
    if (copied > 0) {
        std::memcpy(buffer, request.answer.data(), copied);
    }
    if (received != nullptr) {
        *received = copied;
    }
    requests_.erase(handle.word[0]);
    return kKernelOk;
}

void Kernel::Dispatch(KernelObjectRecord& target, PendingDelivery& delivery) {
    if (target.aborted) {
        Refuse(kTargetAborted, "delivery to aborted object " + Describe(target.id) + " dropped");
        if (delivery.answer == PendingDelivery::Answer::Handle) {
            AbandonRequest(delivery.handle, "the object was aborted");
        }
        return;
    }
    if (delivery.kind == PendingDelivery::Kind::Reply) {
        const ReplyHandle handle{{delivery.handle, delivery.from}};
        target.builtin->ReceiveReply(
            ReplyDelivery{handle, delivery.from, delivery.bytes, delivery.replyStatus});
        return;
    }
    PendingDelivery* const previous = target.current;
    target.current = &delivery;
    if (target.builtin != nullptr) {
        target.builtin->Receive(Delivery{delivery.from, delivery.to, delivery.selector,
                                         delivery.bytes, delivery.size,
                                         delivery.answer != PendingDelivery::Answer::None});
    } else if (const EntryFunction entry = LoadedEntry(target, delivery.selector)) {
        entry(delivery.bytes.data());
        if (!delivery.exited && !target.aborted) {
            Refuse(kBadArgument, "entry " + std::to_string(delivery.selector) + " of object " +
                                     Describe(target.id) + " returned without ExitFromEntry");
        }
    }
    target.current = previous;
    // Only the entry that received a request can answer it.
    if (delivery.answer == PendingDelivery::Answer::Handle && !delivery.replied) {
        AbandonRequest(delivery.handle, "the entry returned without replying");
    }
}

void Kernel::AbandonRequest(int32_t handle, const std::string& why) {
    const auto found = requests_.find(handle);
    if (found == requests_.end()) {
        return;
    }
    Request& request = *found->second;
    Refuse(kNoAnswer, "request " + std::to_string(handle) + " of object " +
                          Describe(request.requester) + " to object " + Describe(request.target) +
                          " can no longer be answered: " + why);
    const KernelObjectRecord* requester = Find(request.requester);
    if (request.awaited || (requester != nullptr && requester->builtin == nullptr)) {
        request.unanswerable = true;  // the requester's reply wait fails and removes it
        return;
    }
    if (requester != nullptr) {
        QueueAnswer(request.target, requester->id, handle, {}, kNoAnswer);
    }
    requests_.erase(found);
}

void Kernel::QueueAnswer(ObjectId from, ObjectId to, int32_t handle, std::span<const uint8_t> bytes,
                         int32_t status) {
    auto answer = std::make_unique<PendingDelivery>();
    answer->kind = PendingDelivery::Kind::Reply;
    answer->from = from;
    answer->to = to;
    answer->bytes.assign(bytes.begin(), bytes.end());
    answer->size = bytes.size();
    answer->handle = handle;
    answer->replyStatus = status;
    fifo_.push_back(std::move(answer));
}

bool Kernel::DeliverFirstExceptTo(ObjectId skipped) {
    for (auto it = fifo_.begin(); it != fifo_.end(); ++it) {
        KernelObjectRecord* target = Find((*it)->to);
        if (target != nullptr && (target->Busy() || target->id == skipped)) {
            continue;
        }
        std::unique_ptr<PendingDelivery> delivery = std::move(*it);
        fifo_.erase(it);
        if (target == nullptr) {
            Refuse(kUnknownObject, "delivery to object " + std::to_string(delivery->to) +
                                       " dropped: the object is gone");
            if (delivery->answer == PendingDelivery::Answer::Handle) {
                AbandonRequest(delivery->handle, "the object is gone");
            }
        } else {
            Dispatch(*target, *delivery);
        }
        return true;
    }
    return false;
}

// The kernel itself is never a delivery's target, so skipping it skips nothing.
bool Kernel::DeliverNext() {
    return DeliverFirstExceptTo(kKernelObjectId);
}

int32_t Kernel::FindObjectByName(ObjectId caller, const char* name, int32_t* objectId) {
    if (const auto fault = Fault(caller, Gate::FindObjectByName)) {
        return *fault;
    }
    if (name == nullptr || objectId == nullptr) {
        return Refuse(kBadArgument, "FindObjectByName with a null name or out pointer");
    }
    const std::optional<ObjectId> id = IdOf(std::string_view(name, strnlen(name, 256)));
    if (!id) {
        return kNameNotFound;
    }
    *objectId = *id;
    return kKernelOk;
}

int32_t Kernel::GetMyObjectID(ObjectId caller, int32_t* objectId) {
    if (const auto fault = Fault(caller, Gate::GetMyObjectID)) {
        return *fault;
    }
    if (objectId == nullptr) {
        return Refuse(kBadArgument, "GetMyObjectID with a null out pointer");
    }
    *objectId = caller;
    return kKernelOk;
}

int32_t Kernel::ExitFromEntry(ObjectId caller) {
    if (const auto fault = Fault(caller, Gate::ExitFromEntry)) {
        return *fault;
    }
    KernelObjectRecord* record = Find(caller);
    if (record == nullptr || record->current == nullptr) {
        return Refuse(kBadArgument, "ExitFromEntry outside an entry");
    }
    record->current->exited = true;
    return kKernelOk;
}

int32_t Kernel::ExitFromPrologue(ObjectId caller) {
    if (const auto fault = Fault(caller, Gate::ExitFromPrologue)) {
        return *fault;
    }
    KernelObjectRecord* record = Find(caller);
    if (record == nullptr || !record->inPrologue) {
        return Refuse(kBadArgument, "ExitFromPrologue outside the prologue");
    }
    record->prologueDone = true;
    return kKernelOk;
}

int32_t Kernel::AbortObject(ObjectId caller) {
    if (const auto fault = Fault(caller, Gate::AbortObject)) {
        return *fault;
    }
    KernelObjectRecord* record = Find(caller);
    if (record == nullptr) {
        return Refuse(kUnknownObject, "AbortObject by unknown object " + std::to_string(caller));
    }
    record->aborted = true;
    LogLine("object " + Describe(caller) + " aborted itself");
    return kKernelOk;
}

int32_t Kernel::RuntimeSetUp(ObjectId caller) {
    if (const auto fault = Fault(caller, Gate::RuntimeSetUp)) {
        return *fault;
    }
    return kKernelOk;
}

int32_t Kernel::RuntimeTearDown(ObjectId caller) {
    if (const auto fault = Fault(caller, Gate::RuntimeTearDown)) {
        return *fault;
    }
    return kKernelOk;
}

// --- Memory ------------------------------------------------------------------------------------

int32_t Kernel::NewMemoryBlock(ObjectId caller, std::size_t size, void** address) {
    if (const auto fault = Fault(caller, Gate::NewMemoryBlock)) {
        return *fault;
    }
    if (address == nullptr || size == 0 || size > (std::size_t{1} << 30)) {
        return Refuse(kBadArgument, "NewMemoryBlock with a bad size or null out pointer");
    }
    const std::size_t page = SharedMemory::PageSize();
    const std::size_t rounded = (size + page - 1) / page * page;
    void* block =
        mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return Refuse(kOutOfMemory, "NewMemoryBlock: no memory");
    }
    memoryBlocks_[caller][block] = rounded;
    *address = block;
    return kKernelOk;
}

int32_t Kernel::DeleteMemoryBlock(ObjectId caller, void* address) {
    if (const auto fault = Fault(caller, Gate::DeleteMemoryBlock)) {
        return *fault;
    }
    auto& blocks = memoryBlocks_[caller];
    const auto found = blocks.find(address);
    if (found == blocks.end()) {
        return Refuse(kBadArgument, "DeleteMemoryBlock by object " + Describe(caller) +
                                        " refused: not a block of that object");
    }
    munmap(found->first, found->second);
    blocks.erase(found);
    return kKernelOk;
}

int32_t Kernel::GetPageSize(ObjectId caller, std::size_t* size) {
    if (const auto fault = Fault(caller, Gate::GetPageSize)) {
        return *fault;
    }
    if (size == nullptr) {
        return Refuse(kBadArgument, "GetPageSize with a null out pointer");
    }
    *size = SharedMemory::PageSize();
    return kKernelOk;
}

int32_t Kernel::NewSharedMemoryRegion(ObjectId caller, std::size_t size, int32_t mode,
                                      int32_t* regionId, void** base) {
    if (const auto fault = Fault(caller, Gate::NewSharedMemoryRegion)) {
        return *fault;
    }
    if (mode != 2) {
        return Refuse(kBadArgument, "NewSharedMemoryRegion with mode " + std::to_string(mode));
    }
    return sharedMemory_.Create(caller, size, regionId, base);
}

int32_t Kernel::AllowToAttachMemoryRegion(ObjectId caller, int32_t regionId, int32_t mode) {
    if (const auto fault = Fault(caller, Gate::AllowToAttachMemoryRegion)) {
        return *fault;
    }
    return sharedMemory_.AllowAttach(caller, regionId, mode);
}

int32_t Kernel::AttachMemoryRegion(ObjectId caller, int32_t regionId, void** base) {
    if (const auto fault = Fault(caller, Gate::AttachMemoryRegion)) {
        return *fault;
    }
    return sharedMemory_.Attach(caller, regionId, base);
}

int32_t Kernel::DetachMemoryRegion(ObjectId caller, int32_t regionId) {
    if (const auto fault = Fault(caller, Gate::DetachMemoryRegion)) {
        return *fault;
    }
    return sharedMemory_.Detach(caller, regionId);
}

int32_t Kernel::DeleteSharedMemoryRegion(ObjectId caller, int32_t regionId) {
    if (const auto fault = Fault(caller, Gate::DeleteSharedMemoryRegion)) {
        return *fault;
    }
    return sharedMemory_.Delete(caller, regionId);
}

// --- System calls ------------------------------------------------------------------------------

void Kernel::SetConsole(std::istream* input, std::ostream* output) {
    consoleIn_ = input;
    consoleOut_ = output;
}

int32_t Kernel::SystemCall(ObjectId caller, int32_t callClass, int32_t function,
                           KernelWord* block) {
    if (block == nullptr) {
        return Refuse(kBadArgument, "system call with a null block");
    }
    const bool runtimeCall = callClass == kSysClassRuntime;
    const std::size_t resultWord = runtimeCall && function == kSysWaitReply ? 6
                                   : runtimeCall                            ? 2
                                                                            : 3;
    if (const auto fault = faults_.UseSystemCall(caller, callClass, function)) {
        block[resultWord] = static_cast<KernelWord>(static_cast<uint32_t>(*fault));
        return Refuse(*fault, "fault plan: system call " + std::to_string(callClass) + "/" +
                                  std::to_string(function) + " of object " + Describe(caller) +
                                  " fails with " + std::to_string(*fault));
    }
    KernelObjectRecord* record = Find(caller);
    if (runtimeCall && function == kSysRegisterEntryTable) {
        const auto count = static_cast<int32_t>(block[0]);
        const auto* table = reinterpret_cast<const EntryPair*>(block[1]);
        if (record == nullptr || table == nullptr || count < 0 || count > 1024 ||
            table[count].selector != -1) {
            return Refuse(kBadArgument, "entry table registration refused: bad table");
        }
        record->entryTable = table;
        record->entryCount = count;
        block[2] = 0;
        return kKernelOk;
    }
    if (runtimeCall && function == kSysEntryTableReady) {
        if (record == nullptr || record->entryTable == nullptr || block[0] != 13 ||
            static_cast<int32_t>(block[1]) != record->entryCount) {
            return Refuse(kBadArgument, "entry table activation refused");
        }
        record->entriesReady = true;
        block[2] = 0;
        return kKernelOk;
    }
    if (runtimeCall && function == kSysWaitReply) {
        const ReplyHandle handle{{static_cast<int32_t>(block[0]), static_cast<int32_t>(block[1])}};
        std::size_t received = 0;
        const int32_t status =
            WaitForReply(caller, handle, reinterpret_cast<void*>(block[2]), block[3], &received);
        if (auto* out = reinterpret_cast<KernelWord*>(block[4])) {
            *out = received;
        }
        block[6] = static_cast<KernelWord>(static_cast<uint32_t>(status));
        return status;
    }
    if (callClass == kSysClassConsole && function == kSysConsoleWrite) {
        const auto* bytes = reinterpret_cast<const char*>(block[1]);
        const std::size_t length = block[2];
        if ((bytes == nullptr && length > 0) || length > kMaxMessageSize) {
            return Refuse(kBadArgument, "console write refused: bad buffer");
        }
        if (consoleOut_ != nullptr) {
            consoleOut_->write(bytes, static_cast<std::streamsize>(length));
            consoleOut_->flush();
        }
        block[3] = 0;
        return static_cast<int32_t>(length);
    }
    if (callClass == kSysClassConsole && function == kSysConsoleRead) {
        auto* character = reinterpret_cast<char*>(block[1]);
        if (character == nullptr) {
            return Refuse(kBadArgument, "console read refused: null buffer");
        }
        block[3] = 0;
        char c = 0;
        if (consoleIn_ == nullptr || !consoleIn_->get(c)) {
            return 0;
        }
        *character = c;
        return 1;
    }
    return Refuse(kBadArgument, "unknown system call " + std::to_string(callClass) + "/" +
                                    std::to_string(function) + " from object " + Describe(caller));
}

// --- Running -----------------------------------------------------------------------------------

int32_t Kernel::AddTimer(uint64_t periodMs, std::function<void()> tick) {
    const int32_t id = nextTimer_++;
    timers_[id] = Timer{nowMs_ + std::max<uint64_t>(periodMs, 1), std::max<uint64_t>(periodMs, 1),
                        std::move(tick)};
    return id;
}

void Kernel::CancelTimer(int32_t timer) {
    timers_.erase(timer);
}

void Kernel::Run(uint64_t untilMs) {
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t virtualStart = nowMs_;
    for (;;) {
        if (DeliverNext()) {
            continue;
        }
        if (timers_.empty()) {
            return;
        }
        auto next = timers_.begin();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.dueMs < next->second.dueMs) {
                next = it;
            }
        }
        if (next->second.dueMs > untilMs) {
            return;
        }
        if (realTime_) {
            std::this_thread::sleep_until(
                wallStart + std::chrono::milliseconds(next->second.dueMs - virtualStart));
        }
        nowMs_ = next->second.dueMs;
        next->second.dueMs += next->second.periodMs;
        const std::function<void()> tick = next->second.tick;
        tick();
    }
}

}  // namespace host
