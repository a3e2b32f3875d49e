/*
 * Turns typed arguments into kernel words and passes them to the function pointers in the gate
 * table that the loader filled. Gate wrappers go through Invoke and the class-and-function calls
 * through SystemCall; both put the table's two context words in front. Statuses come back
 * unchanged, with kGateMissing for an empty slot. A system call also has a result word inside its
 * block, separate from the returned status.
 */
#include "kernel_services.h"

KernelGateTable kernelGateTable{};

namespace kernel {
namespace {

// Widens the arguments to kernel words in the order given and leaves the rest of the eight at
// zero; more than eight would not compile. With an empty gate nothing is called, so output
// parameters keep what the caller put there. Callers that read them must check the status or
// preset them.
template <typename... Args>
int32_t Invoke(Gate gate, Args... args) {
    const KernelGate entry = kernelGateTable.gate[static_cast<uint32_t>(gate)];
    if (entry == nullptr) {
        return kGateMissing;
    }
    const KernelWord arguments[kGateArgumentCount] = {static_cast<KernelWord>(args)...};
    return entry(kernelGateTable.context[0], kernelGateTable.context[1], arguments);
}

KernelWord Word(const void* address) {
    return reinterpret_cast<KernelWord>(address);
}
// Goes through uint32_t so that a negative value is not sign-extended where words are 64 bits
// wide: -1 is passed as 0xFFFFFFFF with the upper half zero.
KernelWord Word(int32_t value) {
    return static_cast<KernelWord>(static_cast<uint32_t>(value));
}

}  // namespace

int32_t RuntimeSetUp() {
    return Invoke(Gate::RuntimeSetUp, KernelWord{0});
}
int32_t RuntimeTearDown() {
    return Invoke(Gate::RuntimeTearDown, KernelWord{0});
}

int32_t Call(int32_t objectId, uint32_t selector, const void* request, std::size_t requestSize,
             void* reply, std::size_t replySize) {
    return Invoke(Gate::Call, Word(objectId), KernelWord{selector}, Word(request),
                  KernelWord{requestSize}, Word(reply), KernelWord{replySize});
}

int32_t Send(int32_t objectId, uint32_t selector, const void* message, std::size_t size) {
    return Invoke(Gate::Send, Word(objectId), KernelWord{selector}, Word(message),
                  KernelWord{size});
}

int32_t SendForReply(int32_t objectId, uint32_t selector, const void* message, std::size_t size,
                     ReplyHandle* handle) {
    // Preset before the gate is called, so an empty gate also leaves the handle at (-1, 0).
    if (handle != nullptr) {
        *handle = ReplyHandle{{-1, 0}};
    }
    const int32_t status = Invoke(Gate::SendForReply, Word(objectId), KernelWord{selector},
                                  Word(message), KernelWord{size}, Word(handle));
    // Only an accepted send names an answer; whatever a refusing kernel left there is not one.
    if (status != 0 && handle != nullptr) {
        *handle = ReplyHandle{{-1, 0}};
    }
    return status;
}

int32_t Reply(const void* message, std::size_t size) {
    return Invoke(Gate::Reply, Word(message), KernelWord{size});
}

int32_t FindObjectByName(const char* name, int32_t* objectId) {
    return Invoke(Gate::FindObjectByName, Word(name), Word(objectId));
}

int32_t GetMyObjectID(int32_t* objectId) {
    return Invoke(Gate::GetMyObjectID, Word(objectId));
}
int32_t ExitFromEntry() {
    return Invoke(Gate::ExitFromEntry);
}
int32_t ExitFromPrologue() {
    return Invoke(Gate::ExitFromPrologue);
}
int32_t AbortObject() {
    return Invoke(Gate::AbortObject, KernelWord{0}, KernelWord{0});
}

int32_t NewMemoryBlock(std::size_t size, void** address) {
    return Invoke(Gate::NewMemoryBlock, KernelWord{size}, Word(address));
}

int32_t DeleteMemoryBlock(void* address) {
    return Invoke(Gate::DeleteMemoryBlock, Word(address));
}

int32_t NewSharedMemoryRegion(std::size_t size, int32_t* regionId, void** baseAddress) {
    return Invoke(Gate::NewSharedMemoryRegion, KernelWord{size}, KernelWord{2}, Word(regionId),
                  Word(baseAddress));
}

int32_t AllowToAttachMemoryRegion(int32_t regionId, int32_t mode) {
    return Invoke(Gate::AllowToAttachMemoryRegion, Word(regionId), Word(mode), KernelWord{0},
                  KernelWord{0});
}

int32_t AttachMemoryRegion(int32_t regionId, void** baseAddress) {
    return Invoke(Gate::AttachMemoryRegion, Word(regionId), KernelWord{1}, Word(baseAddress));
}

int32_t DetachMemoryRegion(int32_t regionId) {
    return Invoke(Gate::DetachMemoryRegion, Word(regionId));
}

int32_t DeleteSharedMemoryRegion(int32_t regionId) {
    return Invoke(Gate::DeleteSharedMemoryRegion, Word(regionId));
}

int32_t GetPageSize(std::size_t* pageSize) {
    return Invoke(Gate::GetPageSize, Word(pageSize));
}

int32_t SystemCall(int32_t callClass, int32_t function, KernelWord* block) {
    // With no system call installed the block stays untouched, so a result word preset to 1 still
    // reads as failure.
    if (kernelGateTable.systemCall == nullptr) {
        return kGateMissing;
    }
    return kernelGateTable.systemCall(kernelGateTable.context[0], kernelGateTable.context[1],
                                      callClass, function, block);
}

// The result word decides, not the returned status. It starts at 1, so a call that never reaches
// the kernel returns 1 and skips the second step; a 0 from the kernel leads on to the ready call.
KernelWord RegisterEntryTable(const EntryPair* table, int32_t count) {
    KernelWord registration[3] = {Word(count), Word(table), 1};
    SystemCall(kSysClassRuntime, kSysRegisterEntryTable, registration);
    if (registration[2] == 0) {
        // Sent only after the table was accepted. Its outcome is not reported: the caller gets the
        // result of the registration alone.
        KernelWord ready[3] = {13, Word(count), 1};
        SystemCall(kSysClassRuntime, kSysEntryTableReady, ready);
    }
    return registration[2];
}

// The block points at two locals, the record and the received size, which stay valid because the
// wait finishes before this returns. The handle's words appear three times: at the start and end
// of the block and inside the record. The received size is not passed on, so a caller cannot learn
// from here how much of the buffer was filled.
int32_t WaitForReply(const ReplyHandle& handle, void* buffer, std::size_t size) {
    const int32_t record[4] = {15, 0, handle.word[0], handle.word[1]};
    KernelWord received = 0;
    KernelWord block[10] = {Word(handle.word[0]),
                            Word(handle.word[1]),
                            Word(buffer),
                            size,
                            Word(&received),
                            Word(record),
                            1,
                            0,
                            Word(handle.word[0]),
                            Word(handle.word[1])};
    const int32_t status = SystemCall(kSysClassRuntime, kSysWaitReply, block);
    // A failed call reports its own status; otherwise the result word at index 6 is returned. If
    // the call gives 0 but the word is still 1, the caller sees 1 and not success.
    return status != 0 ? status : static_cast<int32_t>(block[6]);
}

int32_t ConsoleWrite(const void* buffer, std::size_t length) {
    KernelWord block[4] = {0, Word(buffer), length, 1};
    return SystemCall(kSysClassConsole, kSysConsoleWrite, block);
}

// Same block layout as ConsoleWrite, with the length fixed at 1, so the caller needs room for one
// byte.
int32_t ConsoleRead(char* character) {
    KernelWord block[4] = {0, Word(character), 1, 1};
    return SystemCall(kSysClassConsole, kSysConsoleRead, block);
}

}  // namespace kernel
