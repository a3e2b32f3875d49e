/*
 * Connects the plain function pointers of a gate table to the methods of a Kernel. BindGates fills
 * the table and stores the kernel's address and the object's id in its two context words. Each
 * gate function gets those words back as c0 and c1, restores the kernel and caller from them,
 * converts the argument words to the types the method takes, and returns the method's status
 * unchanged. The position of each argument word is therefore a contract with the code that calls
 * through the table.
 */
#include "gate_bindings.h"

#include "kernel.h"

namespace host {
namespace {

using Arguments = const KernelWord (&)[kGateArgumentCount];

// Reverses the cast in BindGates, so the kernel must stay at the same address for as long as a
// table is bound to it.
Kernel& KernelOf(KernelWord context0) {
    return *reinterpret_cast<Kernel*>(context0);
}
// Narrowing undoes the widening through uint32_t in BindGates: an id of -1 is stored as 0xFFFFFFFF
// and comes back as -1.
ObjectId Caller(KernelWord context1) {
    return static_cast<ObjectId>(context1);
}
// Keeps the low 32 bits, so a negative argument arrives intact whether its upper half was filled
// with zeros or with the sign.
int32_t Int(KernelWord word) {
    return static_cast<int32_t>(word);
}
// The word is taken as an address in this process and nothing is checked here; null pointers are
// passed on to the kernel method.
template <typename T>
T* Pointer(KernelWord word) {
    return reinterpret_cast<T*>(word);
}

int32_t GateRuntimeSetUp(KernelWord c0, KernelWord c1, Arguments) {
    return KernelOf(c0).RuntimeSetUp(Caller(c1));
}
int32_t GateRuntimeTearDown(KernelWord c0, KernelWord c1, Arguments) {
    return KernelOf(c0).RuntimeTearDown(Caller(c1));
}
// Uses six words: target, selector, request and its size, then reply buffer and its size.
int32_t GateCall(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).Call(Caller(c1), Int(a[0]), static_cast<uint32_t>(a[1]),
                             Pointer<const void>(a[2]), a[3], Pointer<void>(a[4]), a[5]);
}
int32_t GateDeleteMemoryBlock(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).DeleteMemoryBlock(Caller(c1), Pointer<void>(a[0]));
}
int32_t GateExitFromEntry(KernelWord c0, KernelWord c1, Arguments) {
    return KernelOf(c0).ExitFromEntry(Caller(c1));
}
int32_t GateFindObjectByName(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).FindObjectByName(Caller(c1), Pointer<const char>(a[0]),
                                         Pointer<int32_t>(a[1]));
}
int32_t GateNewMemoryBlock(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).NewMemoryBlock(Caller(c1), a[0], Pointer<void*>(a[1]));
}
// No target is passed: the kernel gets only the replying object, the message and its size.
int32_t GateReply(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).Reply(Caller(c1), Pointer<const void>(a[0]), a[1]);
}
int32_t GateAbortObject(KernelWord c0, KernelWord c1, Arguments) {
    return KernelOf(c0).AbortObject(Caller(c1));
}
int32_t GateSend(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).Send(Caller(c1), Int(a[0]), static_cast<uint32_t>(a[1]),
                             Pointer<const void>(a[2]), a[3]);
}
int32_t GateSendForReply(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).SendForReply(Caller(c1), Int(a[0]), static_cast<uint32_t>(a[1]),
                                     Pointer<const void>(a[2]), a[3], Pointer<ReplyHandle>(a[4]));
}
int32_t GateGetMyObjectID(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).GetMyObjectID(Caller(c1), Pointer<int32_t>(a[0]));
}
int32_t GateExitFromPrologue(KernelWord c0, KernelWord c1, Arguments) {
    return KernelOf(c0).ExitFromPrologue(Caller(c1));
}
// The two inputs, size and mode, come first; words 2 and 3 say where the region id and the base
// address go.
int32_t GateNewSharedMemoryRegion(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).NewSharedMemoryRegion(Caller(c1), a[0], Int(a[1]), Pointer<int32_t>(a[2]),
                                              Pointer<void*>(a[3]));
}
int32_t GateAllowToAttachMemoryRegion(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).AllowToAttachMemoryRegion(Caller(c1), Int(a[0]), Int(a[1]));
}
// Word 1 is not read: the base pointer is in word 2. The view's length is not asked for, so the
// method's `size` keeps its null default.
int32_t GateAttachMemoryRegion(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).AttachMemoryRegion(Caller(c1), Int(a[0]), Pointer<void*>(a[2]));
}
int32_t GateDetachMemoryRegion(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).DetachMemoryRegion(Caller(c1), Int(a[0]));
}
int32_t GateDeleteSharedMemoryRegion(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).DeleteSharedMemoryRegion(Caller(c1), Int(a[0]));
}
int32_t GateGetPageSize(KernelWord c0, KernelWord c1, Arguments a) {
    return KernelOf(c0).GetPageSize(Caller(c1), Pointer<std::size_t>(a[0]));
}

// System calls share this one entry, with class and function as parameters of their own; the
// argument block is handed on as it came.
int32_t HostSystemCall(KernelWord c0, KernelWord c1, int32_t callClass, int32_t function,
                       KernelWord* block) {
    return KernelOf(c0).SystemCall(Caller(c1), callClass, function, block);
}

// The enumerator's value is the slot index, so renumbering Gate moves the entries for every user
// of the table.
void Set(KernelGateTable& table, Gate gate, KernelGate entry) {
    table.gate[static_cast<uint32_t>(gate)] = entry;
}

}  // namespace

void BindGates(KernelGateTable& table, Kernel& kernel, ObjectId object) {
    // Starting from an empty table means that a slot without a Set below holds nothing from an
    // earlier binding.
    table = KernelGateTable{};
    Set(table, Gate::RuntimeSetUp, GateRuntimeSetUp);
    Set(table, Gate::RuntimeTearDown, GateRuntimeTearDown);
    Set(table, Gate::Call, GateCall);
    Set(table, Gate::DeleteMemoryBlock, GateDeleteMemoryBlock);
    Set(table, Gate::ExitFromEntry, GateExitFromEntry);
    Set(table, Gate::FindObjectByName, GateFindObjectByName);
    Set(table, Gate::NewMemoryBlock, GateNewMemoryBlock);
    Set(table, Gate::Reply, GateReply);
    Set(table, Gate::AbortObject, GateAbortObject);
    Set(table, Gate::Send, GateSend);
    Set(table, Gate::SendForReply, GateSendForReply);
    Set(table, Gate::GetMyObjectID, GateGetMyObjectID);
    Set(table, Gate::ExitFromPrologue, GateExitFromPrologue);
    Set(table, Gate::NewSharedMemoryRegion, GateNewSharedMemoryRegion);
    Set(table, Gate::AllowToAttachMemoryRegion, GateAllowToAttachMemoryRegion);
    Set(table, Gate::AttachMemoryRegion, GateAttachMemoryRegion);
    Set(table, Gate::DetachMemoryRegion, GateDetachMemoryRegion);
    Set(table, Gate::DeleteSharedMemoryRegion, GateDeleteSharedMemoryRegion);
    Set(table, Gate::GetPageSize, GateGetPageSize);
    table.systemCall = HostSystemCall;
    table.context[0] = reinterpret_cast<KernelWord>(&kernel);
    // Going through uint32_t first keeps a negative id from being sign-extended over the upper
    // half of a wider word.
    table.context[1] = static_cast<KernelWord>(static_cast<uint32_t>(object));
}

// Clears the context words and the system call entry along with the gates, so the object's code
// must have finished using the kernel; Unload therefore calls this after the static teardown.
void UnbindGates(KernelGateTable& table) {
    table = KernelGateTable{};
}

}  // namespace host
