/*
 * Runs one object in a process of its own and talks to the kernel over a Channel. After set-up and
 * the Loaded report, ServeModule loops on NextFrame and runs the module's prologue, entries or
 * teardown as asked. The module's gate and system calls go out through Forward, which sends a
 * request and waits in NextFrame for the GateResult. Memory commands are served inside NextFrame,
 * so they work both between entries and during a waiting call. All of this shares the global
 * child, so calls must come from one thread at a time; lost or unexpected frames end the process.
 */
#include "object_child.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "call_shapes.h"
#include "channel.h"
#include "module_report.h"
#include "sandbox.h"

namespace host::isolation {
namespace {

struct View {
    void* base;
    std::size_t size;
};

// The one object this process runs, and its line to the kernel.
struct ChildObject {
    Channel* channel = nullptr;
    const ObjectModule* module = nullptr;
    const EntryPair* entries = nullptr;
    int32_t entryCount = 0;
    std::map<int32_t, View> views;  // by region id
    // The last frame received; NextFrame returns a reference to it, and the next receive
    // overwrites it together with payload.
    FrameHead head{};
    std::vector<uint8_t> payload;
    std::vector<uint8_t> request;
    std::vector<uint8_t> message;
};
// Global because the gate functions have a fixed signature with no room for a context pointer.
ChildObject child;

[[noreturn]] void End(int status) {
    // _exit skips atexit handlers and static destructors; the module's static teardown runs only
    // when a Teardown frame asks for it.
    _exit(status);
}

void SendOrEnd(const FrameHead& head, std::span<const uint8_t> payload = {}) {
    if (child.channel->Send(head, payload) != Channel::Sent::Frame) {
        End(kChildLostKernel);
    }
}

FrameHead Frame(FrameKind kind) {
    FrameHead head{};
    head.kind = static_cast<uint32_t>(kind);
    return head;
}

// Commands the kernel may send at any time: they touch only this process's address space.
bool ServeCommand(const FrameHead& head, int descriptor) {
    switch (static_cast<FrameKind>(head.kind)) {
        case FrameKind::MapRegion: {
            const int32_t region = static_cast<int32_t>(head.word[0]);
            const std::size_t size = head.word[1];
            const int protection = head.word[2] != 0 ? PROT_READ | PROT_WRITE : PROT_READ;
            void* base = descriptor < 0
                             ? MAP_FAILED
                             : mmap(nullptr, size, protection, MAP_SHARED, descriptor, 0);
            // The mapping outlives its descriptor, so this can close whether or not mmap worked;
            // on failure the answer keeps address 0.
            if (descriptor >= 0) {
                close(descriptor);
            }
            FrameHead answer = Frame(FrameKind::Mapped);
            if (base != MAP_FAILED) {
                child.views[region] = View{base, size};
                answer.address = reinterpret_cast<uintptr_t>(base);
            }
            SendOrEnd(answer);
            return true;
        }
        case FrameKind::UnmapRegion: {
            // Unlike MapRegion, this sends no answer, and an id with no view is ignored.
            const auto view = child.views.find(static_cast<int32_t>(head.word[0]));
            if (view != child.views.end()) {
                munmap(view->second.base, view->second.size);
                child.views.erase(view);
            }
            return true;
        }
        case FrameKind::NewBlock: {
            void* block = mmap(nullptr, head.word[0], PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            FrameHead answer = Frame(FrameKind::BlockMade);
            answer.address = block == MAP_FAILED ? 0 : reinterpret_cast<uintptr_t>(block);
            SendOrEnd(answer);
            return true;
        }
        case FrameKind::DeleteBlock:
            munmap(reinterpret_cast<void*>(static_cast<uintptr_t>(head.address)), head.word[0]);
            return true;
        default:
            // No other frame uses a descriptor, so a stray one is closed before the frame goes to
            // NextFrame's caller.
            if (descriptor >= 0) {
                close(descriptor);
            }
            return false;
    }
}

// The next frame that is not a command; the process ends when the kernel is gone.
const FrameHead& NextFrame() {
    for (;;) {
        int descriptor = -1;
        if (child.channel->Receive(child.head, child.payload, &descriptor, -1) !=
            Channel::Received::Frame) {
            End(kChildLostKernel);
        }
        if (!ServeCommand(child.head, descriptor)) {
            return child.head;
        }
    }
}

void AppendBuffer(std::vector<uint8_t>& out, const void* bytes, std::size_t length) {
    // Each buffer is preceded by its length as 4 bytes in host order, so 5 bytes of data take 9 in
    // the payload.
    const auto size = static_cast<uint32_t>(length);
    const auto* sizeBytes = reinterpret_cast<const uint8_t*>(&size);
    out.insert(out.end(), sizeBytes, sizeBytes + sizeof size);
    const auto* data = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), data, data + length);
}

// One request with the buffers its shape names; the kernel's answer is copied back into them and
// into the block words that are not addresses.
int32_t Forward(FrameKind kind, uint32_t word0, uint32_t word1, const CallShape& shape,
                KernelWord* words) {
    // Values are widened into head.argument, which stays untouched until the return: the answer's
    // lengths are checked against these copies.
    FrameHead head = Frame(kind);
    head.word[0] = word0;
    head.word[1] = word1;
    for (std::size_t i = 0; i < shape.words; ++i) {
        head.argument[i] = words[i];
    }
    child.request.clear();
    for (std::size_t b = 0; b < shape.bufferCount; ++b) {
        const BufferWord& buffer = shape.buffers[b];
        const auto* address = reinterpret_cast<const char*>(words[buffer.word]);
        // A null address adds nothing to the payload, not even a zero length. The copy-back loop
        // skips null addresses by the same test, which keeps the two loops in step.
        if (address == nullptr) {
            continue;
        }
        const std::size_t length =
            buffer.text ? strnlen(address, buffer.fixedSize) : BufferLength(buffer, head.argument);
        AppendBuffer(child.request, address, length);
    }
    SendOrEnd(head, child.request);
    // result is child.head itself and its bytes are in child.payload; nothing may receive again
    // before both have been read.
    const FrameHead& result = NextFrame();
    if (static_cast<FrameKind>(result.kind) != FrameKind::GateResult) {
        End(kChildBadFrame);
    }
    std::size_t at = 0;
    for (std::size_t b = 0; b < shape.bufferCount; ++b) {
        const BufferWord& buffer = shape.buffers[b];
        auto* address = reinterpret_cast<uint8_t*>(words[buffer.word]);
        if (!buffer.copiedBack || address == nullptr) {
            continue;
        }
        uint32_t length = 0;
        if (child.payload.size() < at + sizeof length) {
            End(kChildBadFrame);
        }
        std::memcpy(&length, child.payload.data() + at, sizeof length);
        at += sizeof length;
        // The length comes from the other side, so it is held to the room the caller gave and to
        // the bytes that came. For a 16-byte buffer answered with 4 bytes, at goes from 0 to 4 to
        // 8, and the last 12 bytes keep their contents.
        if (length > BufferLength(buffer, head.argument) || child.payload.size() < at + length) {
            End(kChildBadFrame);
        }
        std::memcpy(address, child.payload.data() + at, length);
        at += length;
    }
    for (std::size_t i = 0; i < shape.words; ++i) {
        bool isBuffer = false;
        for (std::size_t b = 0; b < shape.bufferCount; ++b) {
            isBuffer = isBuffer || shape.buffers[b].word == i;
        }
        // Address words keep the child's own pointers. Gate words are ForwardGate's local copy, so
        // writing them back would reach nobody; a system call's block belongs to the caller.
        if (!isBuffer && kind == FrameKind::SystemCall) {
            words[i] = static_cast<KernelWord>(result.argument[i]);
        }
    }
    return result.status;
}

// A gate entry is not told which gate it stands for, so each gate gets its own instance with the
// number built in. GateShape returns null for an unknown number, so every gate bound below needs a
// row in its table.
template <Gate gate>
int32_t ForwardGate(KernelWord, KernelWord, const KernelWord (&arguments)[kGateArgumentCount]) {
    KernelWord words[kGateArgumentCount];
    std::copy(std::begin(arguments), std::end(arguments), std::begin(words));
    return Forward(FrameKind::Gate, static_cast<uint32_t>(gate), 0,
                   *GateShape(static_cast<uint32_t>(gate)), words);
}

// The entry table stays here, where its functions are; the kernel learns its selectors.
int32_t RegisterEntryTable(KernelWord* block) {
    const auto count = static_cast<int32_t>(block[0]);
    const auto* table = reinterpret_cast<const EntryPair*>(block[1]);
    FrameHead head = Frame(FrameKind::SystemCall);
    head.word[0] = static_cast<uint32_t>(kSysClassRuntime);
    head.word[1] = static_cast<uint32_t>(kSysRegisterEntryTable);
    head.argument[0] = block[0];
    // The table's address means nothing to the kernel, so only whether there is one is sent.
    head.argument[1] = table != nullptr ? 1 : 0;
    head.argument[2] = block[2];
    child.request.clear();
    if (table != nullptr && count >= 0 && count <= 1024) {
        // Runs one past count: a count of 3 sends 4 selectors, 16 bytes, so the table must have a
        // readable row after the counted ones.
        for (int32_t i = 0; i <= count; ++i) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&table[i].selector);
            child.request.insert(child.request.end(), bytes, bytes + sizeof(int32_t));
        }
    }
    SendOrEnd(head, child.request);
    const FrameHead& result = NextFrame();
    if (static_cast<FrameKind>(result.kind) != FrameKind::GateResult) {
        End(kChildBadFrame);
    }
    block[2] = static_cast<KernelWord>(result.argument[2]);
    // Both the status and the result word must be 0; otherwise the table registered before stays
    // in use.
    if (result.status == 0 && block[2] == 0) {
        child.entries = table;
        child.entryCount = count;
    }
    return result.status;
}

int32_t ForwardSystemCall(KernelWord, KernelWord, int32_t callClass, int32_t function,
                          KernelWord* block) {
    if (block == nullptr) {
        KernelWord none[1] = {};
        return Forward(FrameKind::SystemCall, static_cast<uint32_t>(callClass),
                       static_cast<uint32_t>(function), CallShape{0, 0, {}}, none);
    }
    if (callClass == kSysClassRuntime && function == kSysRegisterEntryTable) {
        return RegisterEntryTable(block);
    }
    return Forward(FrameKind::SystemCall, static_cast<uint32_t>(callClass),
                   static_cast<uint32_t>(function), SystemCallShape(callClass, function), block);
}

void BindForwardingGates(KernelGateTable& table) {
    table = KernelGateTable{};
    const auto set = [&table](Gate gate, KernelGate entry) {
        table.gate[static_cast<uint32_t>(gate)] = entry;
    };
    set(Gate::RuntimeSetUp, ForwardGate<Gate::RuntimeSetUp>);
    set(Gate::RuntimeTearDown, ForwardGate<Gate::RuntimeTearDown>);
    set(Gate::Call, ForwardGate<Gate::Call>);
    set(Gate::DeleteMemoryBlock, ForwardGate<Gate::DeleteMemoryBlock>);
    set(Gate::ExitFromEntry, ForwardGate<Gate::ExitFromEntry>);
    set(Gate::FindObjectByName, ForwardGate<Gate::FindObjectByName>);
    set(Gate::NewMemoryBlock, ForwardGate<Gate::NewMemoryBlock>);
    set(Gate::Reply, ForwardGate<Gate::Reply>);
    set(Gate::AbortObject, ForwardGate<Gate::AbortObject>);
    set(Gate::Send, ForwardGate<Gate::Send>);
    set(Gate::SendForReply, ForwardGate<Gate::SendForReply>);
    set(Gate::GetMyObjectID, ForwardGate<Gate::GetMyObjectID>);
    set(Gate::ExitFromPrologue, ForwardGate<Gate::ExitFromPrologue>);
    set(Gate::NewSharedMemoryRegion, ForwardGate<Gate::NewSharedMemoryRegion>);
    set(Gate::AllowToAttachMemoryRegion, ForwardGate<Gate::AllowToAttachMemoryRegion>);
    set(Gate::AttachMemoryRegion, ForwardGate<Gate::AttachMemoryRegion>);
    set(Gate::DetachMemoryRegion, ForwardGate<Gate::DetachMemoryRegion>);
    set(Gate::DeleteSharedMemoryRegion, ForwardGate<Gate::DeleteSharedMemoryRegion>);
    set(Gate::GetPageSize, ForwardGate<Gate::GetPageSize>);
    table.systemCall = ForwardSystemCall;
}

// Region views the parent had when it forked belong to other objects: this one must not see them.
void DropInheritedViews() {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) {
        End(kChildBadFrame);
    }
    // Ranges are gathered first and unmapped after the file is closed, since munmap changes the
    // very list being read. A line starting 10000-14000 gives a range of 0x4000 bytes.
    std::vector<std::pair<uintptr_t, uintptr_t>> inherited;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long from = 0;
        unsigned long to = 0;
        if (std::strstr(line, "memfd:quadsim-region") != nullptr &&
            std::sscanf(line, "%lx-%lx", &from, &to) == 2) {
            inherited.emplace_back(from, to);
        }
    }
    std::fclose(maps);
    for (const auto& [from, to] : inherited) {
        munmap(reinterpret_cast<void*>(from), to - from);
    }
}

void RunEntry(const FrameHead& head) {
    // A copy, because gate calls made by the entry receive into child.payload while the entry may
    // still be reading its message.
    child.message.assign(child.payload.begin(), child.payload.end());
    const auto selector = static_cast<int32_t>(head.word[0]);
    // The first row with the selector wins; without a match nothing runs, yet EntryDone is still
    // sent.
    for (int32_t i = 0; child.entries != nullptr && i < child.entryCount; ++i) {
        if (child.entries[i].selector == selector) {
            child.entries[i].entry(child.message.data());
            break;
        }
    }
    SendOrEnd(Frame(FrameKind::EntryDone));
}

}  // namespace

namespace {

// Keeps only the standard streams and the socket, and leaves the parent's region views behind.
Channel& SetUpChild(int socket, pid_t parent) {
    // Dies with the kernel's process; if that is already gone, there is nobody to serve.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Tested after the prctl: a parent that died earlier raises no signal, but its child has a new
    // parent by then, so getppid shows it.
    if (getppid() != parent) {
        End(kChildLostKernel);
    }
    if (socket != kChildSocket) {
        dup2(socket, kChildSocket);
    }
    // Comes after dup2, since it also closes the original socket when its number is above
    // kChildSocket.
    close_range(kChildSocket + 1, ~0U, 0);
    DropInheritedViews();
    // Static so that child.channel stays valid after this returns.
    static Channel channel(kChildSocket);
    child.channel = &channel;
    return channel;
}

// The module could not be loaded: the kernel learns why, and the process ends.
[[noreturn]] void RefuseModule(const std::string& why) {
    FrameHead refused = Frame(FrameKind::Loaded);
    refused.status = 1;
    SendOrEnd(refused, {reinterpret_cast<const uint8_t*>(why.data()), why.size()});
    End(kChildDone);
}

// The module is in place: the walls go up before any code of it runs but what loading it ran.
[[noreturn]] void ServeModule(const ObjectModule& module, const modules::ModuleDescription& loaded,
                              pid_t parent) {
    // Loaded is sent only once EnterSandbox has returned, and the gates are bound before the loop
    // can run the prologue.
    EnterSandbox(parent);
    SendOrEnd(Frame(FrameKind::Loaded), EncodeModuleReport(loaded));
    child.module = &module;
    BindForwardingGates(*module.gateTable);
    for (;;) {
        const FrameHead& head = NextFrame();
        switch (static_cast<FrameKind>(head.kind)) {
            case FrameKind::Prologue: {
                // Copied out of head first, since gate calls in the prologue overwrite the frame
                // it refers to.
                const StartBlock block{head.word[0]};
                module.prologue(&block);
                SendOrEnd(Frame(FrameKind::PrologueDone));
                break;
            }
            case FrameKind::Enter:
                RunEntry(head);
                break;
            case FrameKind::Teardown:
                module.staticTeardown();
                SendOrEnd(Frame(FrameKind::TeardownDone));
                End(kChildDone);
            default:
                End(kChildBadFrame);
        }
    }
}

}  // namespace

void RunObjectChild(const ObjectModule& module, int socket, pid_t parent) {
    SetUpChild(socket, parent);
    const auto description = modules::Describe(module, module.name);
    if (const auto* why = std::get_if<std::string>(&description)) {
        RefuseModule(*why);
    }
    ServeModule(module, std::get<modules::ModuleDescription>(description), parent);
}

void RunObjectFileChild(const std::string& path, int socket, pid_t parent) {
    // Comes before the load, so the file's code first runs with other descriptors closed and the
    // region views dropped.
    SetUpChild(socket, parent);
    std::string error;
    // Loaded here, in the child, so that none of the file's code runs in the kernel's process.
    static std::unique_ptr<modules::ObjectFile> file = modules::ObjectFile::Load(path, &error);
    if (file == nullptr) {
        RefuseModule(error);
    }
    ServeModule(file->Module(), file->Description(), parent);
}

}  // namespace host::isolation
