/*
 * Forks a child to run an isolated object and drives it in turns over a socket pair. The kernel
 * sends a command frame, then serves the gate and system calls the child makes until the matching
 * done frame arrives or a wait is suspended. A child that dies, stalls or breaks the protocol goes
 * through Lost, after which Running() is false and later commands do nothing or return null.
 * Incoming bytes land in payload_, are copied to local_ for the kernel to work on, and go back
 * through answer_, so one call is served at a time. Start comes before any entry, because it binds
 * the gates and the kernel that serving needs.
 */
#include "object_process.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

#include "call_shapes.h"
#include "kernel/gate_bindings.h"
#include "kernel/kernel.h"
#include "module_report.h"
#include "object_child.h"

namespace host::isolation {
namespace {

// Zeroes the whole head, so a field the caller does not set goes out as 0.
FrameHead Frame(FrameKind kind) {
    FrameHead head{};
    head.kind = static_cast<uint32_t>(kind);
    return head;
}

// Never called: the kernel runs an isolated object's entries through its image. The table only
// tells the kernel which selectors exist.
void EntryInTheChild(const void*) {}

// Words the end so that it can follow "its process" in Fork's error: a child that gave up with
// kChildBadFrame reads "exited with status 91".
std::string DescribeEnd(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = strsignal(signal);
        return "killed by signal " + std::to_string(signal) + " (" +
               (name != nullptr ? name : "unknown") + ")";
    }
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return "ended";
}

}  // namespace

std::unique_ptr<ObjectProcess> ObjectProcess::Spawn(const ObjectModule& module, int answerTimeoutMs,
                                                    std::string* error) {
    // Capturing by reference is enough: the callback runs inside Fork, in the child's own copy of
    // this stack.
    return Fork([&module](int socket, pid_t parent) { RunObjectChild(module, socket, parent); },
                answerTimeoutMs, error);
}

std::unique_ptr<ObjectProcess> ObjectProcess::SpawnFile(const std::string& path,
                                                        int answerTimeoutMs, std::string* error) {
    return Fork([&path](int socket, pid_t parent) { RunObjectFileChild(path, socket, parent); },
                answerTimeoutMs, error);
}

std::unique_ptr<ObjectProcess> ObjectProcess::Fork(const std::function<void(int, pid_t)>& runChild,
                                                   int answerTimeoutMs, std::string* error) {
    int sockets[2];
    // SOCK_SEQPACKET keeps message boundaries, so frames cannot run together as they could on a
    // stream.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        *error = std::string("no socketpair: ") + std::strerror(errno);
        return nullptr;
    }
    // Nothing buffered may be written twice, once by each process.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Were the kernel's end left open here, the child would hold its own peer and never see
        // the socket close when the kernel goes.
        close(sockets[0]);
        setpgid(0, 0);
        runChild(sockets[1], parent);
        _exit(kChildDone);  // never reached: the child ends itself
    }
    // Likewise, with the child's end still open in this process, the child's death would not show
    // as a closed socket.
    close(sockets[1]);
    if (pid > 0) {
        setpgid(pid, pid);  // both sides, so that the group exists whichever runs first
    }
    if (pid < 0) {
        close(sockets[0]);
        *error = std::string("no process: ") + std::strerror(errno);
        return nullptr;
    }
    // From here the object owns the child: each early return below destroys it, and the destructor
    // kills and reaps what is still running. The name stays empty until the module record arrives.
    std::unique_ptr<ObjectProcess> process(
        new ObjectProcess(std::string(), pid, sockets[0], answerTimeoutMs));
    FrameHead head{};
    // A failed Expect has gone through Lost, so crash_ holds the reason. kernel_ is still null,
    // and nobody else is told.
    if (!process->Expect(FrameKind::Loaded, head)) {
        *error = "its process " + process->crash_ + " before it reported its module";
        return nullptr;
    }
    // A status other than 0 means that the payload is the reason for refusing, not a module
    // record.
    if (head.status != 0) {
        // The child's own words, kept to one printable line.
        error->clear();
        // Bytes outside 0x20 to 0x7e become '?', so "bad", a newline and "x" come out as "bad?x".
        // What exceeds kMaxRefusalLength is dropped.
        for (const uint8_t c : process->payload_) {
            if (error->size() < kMaxRefusalLength) {
                error->push_back(c >= ' ' && c < 0x7f ? static_cast<char>(c) : '?');
            }
        }
        return nullptr;
    }
    std::optional<modules::ModuleDescription> description = DecodeModuleReport(process->payload_);
    if (!description) {
        *error = "its process reported a malformed module record";
        return nullptr;
    }
    process->name_ = description->name;
    process->description_ = std::move(*description);
    return process;
}

ObjectProcess::ObjectProcess(std::string name, pid_t pid, int socket, int answerTimeoutMs)
    : name_(std::move(name)), pid_(pid), channel_(socket), answerTimeoutMs_(answerTimeoutMs) {
    // A child that stops reading would otherwise hold the kernel in its send for good.
    channel_.SetSendTimeout(answerTimeoutMs_);
}

// pid_ is 0 once the child has been reaped, so an object that was lost or ended is not killed
// twice.
ObjectProcess::~ObjectProcess() {
    if (pid_ > 0) {
        KillAndReap();
    }
}

int ObjectProcess::KillAndReap() {
    // The child leads a process group of its own: whatever it may have started goes with it.
    kill(-pid_, SIGKILL);
    // Reaches the child even if its process group was never set up.
    kill(pid_, SIGKILL);
    int status = 0;
    // A signal to this process can interrupt the wait; giving up then would leave a zombie.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Marks the child as gone. The number may be reused by another process, and kill with 0 would
    // signal the kernel's own group, hence the pid_ > 0 tests.
    pid_ = 0;
    return status;
}

// Ends the child once: a second call returns at once, so the first reason stands. An empty `why`
// takes the reason from the wait status.
void ObjectProcess::Lost(const std::string& why) {
    if (pid_ <= 0) {
        return;
    }
    const int status = KillAndReap();
    crash_ = why.empty() ? DescribeEnd(status) : why;
    // Told last, when pid_ and crash_ are already set: if the kernel calls back into this object,
    // it finds it not running.
    if (kernel_ != nullptr) {
        kernel_->ObjectDied(id_, crash_);
    }
}

// This can end in Lost, so a caller that needs a reply goes on to Serve or Expect, which check
// Running() first.
void ObjectProcess::Send(const FrameHead& head, std::span<const uint8_t> payload, int descriptor) {
    // A child that is gone shows itself on the next receive.
    if (channel_.Send(head, payload, descriptor) == Channel::Sent::TimedOut) {
        Lost("took no frame for " + std::to_string(answerTimeoutMs_) + " ms and was killed");
    }
}

// Overwrites payload_ with the new frame's bytes. The time limit starts afresh for each frame, so
// a child that keeps making calls may run longer than the limit in total.
bool ObjectProcess::Receive(FrameHead& head) {
    switch (channel_.Receive(head, payload_, nullptr, answerTimeoutMs_)) {
        case Channel::Received::Frame:
            return true;
        case Channel::Received::Closed:
            // Killed all the same: a child that shut its socket but runs on would never be reaped.
            Lost("");
            return false;
        case Channel::Received::TimedOut:
            Lost("stopped answering for " + std::to_string(answerTimeoutMs_) +
                 " ms and was killed");
            return false;
        case Channel::Received::Malformed:
            break;
    }
    Lost("sent a malformed frame and was killed");
    return false;
}

// For replies that must come next: even a gate call counts as out of turn here, unlike in Serve.
bool ObjectProcess::Expect(FrameKind kind, FrameHead& head) {
    if (!Running() || !Receive(head)) {
        return false;
    }
    if (static_cast<FrameKind>(head.kind) != kind) {
        Lost("sent a frame out of turn and was killed");
        return false;
    }
    return true;
}

// Serving a call may itself lose the child, which is why Running() is tested on each turn. True
// covers both the done frame and a suspended wait.
bool ObjectProcess::Serve(FrameKind done) {
    while (Running()) {
        FrameHead head{};
        if (!Receive(head)) {
            return false;
        }
        const auto kind = static_cast<FrameKind>(head.kind);
        if (kind == done) {
            return true;
        }
        if (kind == FrameKind::Gate) {
            ServeGate(head);
        } else if (kind == FrameKind::SystemCall) {
            ServeSystemCall(head);
            if (suspended_) {
                return true;  // the child waits for the answer; the kernel's loop goes on
            }
        } else {
            Lost("sent a frame out of turn and was killed");
        }
    }
    return false;
}

// The payload holds, for each buffer word that is not 0, a 32-bit length and then that many bytes,
// in the shape's order. local_ has two slots, so a shape may name at most two buffers.
bool ObjectProcess::UnpackBuffers(const CallShape& shape, KernelWord* words) {
    // Lengths are worked out from the words as the child sent them; `words` itself is gradually
    // overwritten with local addresses.
    uint64_t wide[kFrameArguments] = {};
    for (std::size_t i = 0; i < shape.words; ++i) {
        wide[i] = words[i];
    }
    std::size_t at = 0;
    for (std::size_t b = 0; b < shape.bufferCount; ++b) {
        const BufferWord& buffer = shape.buffers[b];
        // A null buffer stays null and takes no bytes in the payload, not even a length.
        if (words[buffer.word] == 0) {
            continue;
        }
        uint32_t length = 0;
        if (payload_.size() < at + sizeof length) {
            return false;
        }
        std::memcpy(&length, payload_.data() + at, sizeof length);
        at += sizeof length;
        const std::size_t expected = BufferLength(buffer, wide);
        // Text may be shorter than its limit, while other buffers must match exactly.
        if ((buffer.text ? length > expected : length != expected) ||
            payload_.size() < at + length) {
            return false;
        }
        // A copy is needed because a NewBlock or MapRegion made while the call is served would
        // receive its reply into payload_.
        std::vector<uint8_t>& local = local_[b];
        local.assign(payload_.begin() + static_cast<long>(at),
                     payload_.begin() + static_cast<long>(at + length));
        // Terminates the text, so that reading it as a C string stops inside the copy.
        if (buffer.text) {
            local.push_back(0);
        }
        at += length;
        // The child's value served only to show that the buffer is not null; it is never used as
        // an address here.
        words[buffer.word] = reinterpret_cast<KernelWord>(local.data());
    }
    // Leftover bytes are a mismatch too: one text of 5 bytes needs 4 + 5 = 9, and a payload of 10
    // is refused.
    return at == payload_.size();
}

// `words` may be null when the shape has neither words nor buffers, as in ServeGate's refusal.
void ObjectProcess::Answer(int32_t status, const CallShape& shape, const KernelWord* words) {
    FrameHead head = Frame(FrameKind::GateResult);
    head.status = status;
    // Only result words go back: the child never learns an address of this process.
    for (std::size_t i = 0; i < shape.words; ++i) {
        head.argument[i] = words[i];
    }
    for (std::size_t b = 0; b < shape.bufferCount; ++b) {
        head.argument[shape.buffers[b].word] = 0;
    }
    answer_.clear();
    for (std::size_t b = 0; b < shape.bufferCount; ++b) {
        const BufferWord& buffer = shape.buffers[b];
        if (!buffer.copiedBack || words[buffer.word] == 0) {
            continue;
        }
        // Uses the layout UnpackBuffers reads. The length is that of the local copy, so it counts
        // the terminator added to text.
        const auto length = static_cast<uint32_t>(local_[b].size());
        const auto* lengthBytes = reinterpret_cast<const uint8_t*>(&length);
        answer_.insert(answer_.end(), lengthBytes, lengthBytes + sizeof length);
        answer_.insert(answer_.end(), local_[b].begin(), local_[b].end());
    }
    Send(head, answer_);
}

void ObjectProcess::ServeGate(const FrameHead& head) {
    const uint32_t gate = head.word[0];
    const CallShape* shape = GateShape(gate);
    // The range is tested before the table is indexed. An unknown gate only gets an error status,
    // and the child runs on.
    if (shape == nullptr || gate >= kGateCount || gates_.gate[gate] == nullptr) {
        Answer(kBadArgument, CallShape{0, 0, {}}, nullptr);
        return;
    }
    KernelWord words[kGateArgumentCount];
    for (std::size_t i = 0; i < kGateArgumentCount; ++i) {
        words[i] = static_cast<KernelWord>(head.argument[i]);
    }
    if (!UnpackBuffers(*shape, words)) {
        Lost("sent a gate call whose buffers do not match it and was killed");
        return;
    }
    const int32_t status = gates_.gate[gate](gates_.context[0], gates_.context[1], words);
    // The gate may have led to the loss of this child, and then there is nobody to answer.
    if (Running()) {
        Answer(status, *shape, words);
    }
}

// Registers a table the child sent as bare selectors, one more than the count in argument 0: a
// count of 3 needs 4 selectors, 16 bytes. If the sizes disagree, the kernel is handed a null table
// and its status goes back.
void ObjectProcess::ServeEntryTable(const FrameHead& head) {
    KernelWord block[3] = {static_cast<KernelWord>(head.argument[0]), 0,
                           static_cast<KernelWord>(head.argument[2])};
    const std::size_t count = payload_.size() / sizeof(int32_t);
    // A count of -1 would ask for 0 selectors, which the test for a payload that is not empty
    // rejects.
    if (head.argument[1] != 0 && count > 0 && payload_.size() % sizeof(int32_t) == 0 &&
        count == static_cast<std::size_t>(static_cast<int32_t>(head.argument[0])) + 1) {
        // A list does not move its elements when it grows, so tables registered earlier keep their
        // addresses.
        std::vector<EntryPair>& table = entryTables_.emplace_back(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(&table[i].selector, payload_.data() + i * sizeof(int32_t), sizeof(int32_t));
            table[i].entry = table[i].selector == -1 ? nullptr : EntryInTheChild;
        }
        block[1] = reinterpret_cast<KernelWord>(table.data());
    }
    const int32_t status = gates_.systemCall(gates_.context[0], gates_.context[1], kSysClassRuntime,
                                             kSysRegisterEntryTable, block);
    // This shape names no buffer words, so Answer would not blank the table's address by itself.
    block[1] = 0;
    if (Running()) {
        Answer(status, CallShape{3, 0, {}}, block);
    }
}

void ObjectProcess::ServeSystemCall(const FrameHead& head) {
    const auto callClass = static_cast<int32_t>(head.word[0]);
    const auto function = static_cast<int32_t>(head.word[1]);
    // Handled apart because its table has to outlive the call, while local_ is reused by the next
    // one.
    if (callClass == kSysClassRuntime && function == kSysRegisterEntryTable) {
        ServeEntryTable(head);
        return;
    }
    const CallShape& shape = SystemCallShape(callClass, function);
    KernelWord block[kFrameArguments] = {};
    for (std::size_t i = 0; i < shape.words; ++i) {
        block[i] = static_cast<KernelWord>(head.argument[i]);
    }
    if (!UnpackBuffers(shape, block)) {
        Lost("sent a system call whose buffers do not match it and was killed");
        return;
    }
    const int32_t status =
        gates_.systemCall(gates_.context[0], gates_.context[1], callClass, function, block);
    // No answer is sent, which keeps the child blocked in its call until ResumeWait.
    if (status == kWaitSuspended) {
        // The block's buffer words point at local_, which stays as it is until the resume.
        suspended_.emplace(SuspendedWait{callClass, function, &shape, {}});
        std::copy(std::begin(block), std::end(block), std::begin(suspended_->block));
        return;
    }
    if (Running()) {
        Answer(status, shape, block);
    }
}

void ObjectProcess::ResumeWait() {
    if (!suspended_) {
        return;
    }
    // Taken out and cleared before anything else: Serve stops whenever suspended_ is set, and
    // resuming may set it anew.
    SuspendedWait wait = *suspended_;
    suspended_.reset();
    const int32_t status =
        kernel_->ResumeSystemCall(id_, wait.callClass, wait.function, wait.block);
    if (Running()) {
        Answer(status, *wait.shape, wait.block);
        // Picks up the serving that the suspension broke off, until the entry is done or waits
        // again.
        Serve(FrameKind::EntryDone);
    }
}

void ObjectProcess::Start(Kernel& kernel, ObjectId id, const StartBlock& block) {
    // The kernel and the gates are in place before the prologue is sent, since the child may call
    // gates while running it.
    kernel_ = &kernel;
    id_ = id;
    BindGates(gates_, kernel, id);
    FrameHead head = Frame(FrameKind::Prologue);
    head.word[0] = block.minimumHeapRequest;
    Send(head);
    Serve(FrameKind::PrologueDone);
}

void ObjectProcess::Enter(uint32_t selector, std::span<const uint8_t> bytes) {
    FrameHead head = Frame(FrameKind::Enter);
    head.word[0] = selector;
    Send(head, bytes);
    Serve(FrameKind::EntryDone);
}

void ObjectProcess::End() {
    if (Running()) {
        Send(Frame(FrameKind::Teardown));
        // On false, Lost has already killed and reaped the child.
        if (Serve(FrameKind::TeardownDone)) {
            // Its work is done: a child that would not end of its own accord is not waited for.
            KillAndReap();
        }
    }
    // From now on Running() is false, so a late DeleteBlock or UnmapRegion does nothing.
    ended_ = true;
    kernel_ = nullptr;
}

// The address returned is valid only in the child and must not be dereferenced here. Null also
// stands for a child that is gone.
void* ObjectProcess::NewBlock(std::size_t size) {
    FrameHead head = Frame(FrameKind::NewBlock);
    head.word[0] = static_cast<uint32_t>(size);
    if (!Running()) {
        return nullptr;
    }
    Send(head);
    FrameHead made{};
    if (!Expect(FrameKind::BlockMade, made)) {
        return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(made.address));
}

// No reply is awaited; a child that has died shows at the next receive.
void ObjectProcess::DeleteBlock(void* address, std::size_t size) {
    if (Running()) {
        FrameHead head = Frame(FrameKind::DeleteBlock);
        head.word[0] = static_cast<uint32_t>(size);
        head.address = reinterpret_cast<uintptr_t>(address);
        Send(head);
    }
}

// The descriptor travels with the frame and the child does the mapping, so the result is an
// address in the child.
void* ObjectProcess::MapRegion(int32_t regionId, int descriptor, std::size_t size, bool writable) {
    if (!Running()) {
        return nullptr;
    }
    FrameHead head = Frame(FrameKind::MapRegion);
    head.word[0] = static_cast<uint32_t>(regionId);
    head.word[1] = static_cast<uint32_t>(size);
    head.word[2] = writable ? 1 : 0;
    Send(head, {}, descriptor);
    FrameHead mapped{};
    if (!Expect(FrameKind::Mapped, mapped)) {
        return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(mapped.address));
}

// Only the region's id is sent; the base and the size are not used.
void ObjectProcess::UnmapRegion(int32_t regionId, void*, std::size_t) {
    if (Running()) {
        FrameHead head = Frame(FrameKind::UnmapRegion);
        head.word[0] = static_cast<uint32_t>(regionId);
        Send(head);
    }
}

}  // namespace host::isolation
