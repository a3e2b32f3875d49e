// The kernel's side of isolation fed frames made by hand: a test object whose process writes, in
// its prologue, one malformation per row on its socket. A frame the kernel cannot read, a
// descriptor it did not ask for, a frame out of turn: each is that object's crash, and nothing of
// it stays behind in the kernel's process. Frames that are well formed but ask too much are
// answered, with the lengths the wire fixes (not the lengths a shared table happens to say).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "isolation/channel.h"
#include "isolation/frame.h"
#include "kernel/kernel_status.h"
#include "leak_checks.h"
#include "simulator_run.h"

namespace {

using isolation_test::NoChildLeft;
using isolation_test::OpenDescriptors;

using host::isolation::FrameHead;
using host::isolation::FrameKind;
using host::isolation::kMaxFrame;

constexpr int kSocket = 3;  // where the child keeps its end
// How the forger ends when the kernel did not kill it: it ends itself with one of these.
constexpr int kAnsweredAsItShould = 42;
constexpr int kAnsweredWrongly = 43;
constexpr int kAnsweredWhatItShouldRefuse = 44;
constexpr int kNeitherKilledNorAnswered = 45;

using Bytes = std::vector<uint8_t>;

FrameHead Head(FrameKind kind) {
    FrameHead head{};
    head.kind = static_cast<uint32_t>(kind);
    return head;
}

FrameHead GateHead(Gate gate) {
    FrameHead head = Head(FrameKind::Gate);
    head.word[0] = static_cast<uint32_t>(gate);
    return head;
}

void Append(Bytes& bytes, const void* data, std::size_t size) {
    const auto* from = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + size);
}

// A buffer as the wire carries it: its 32-bit length, then its bytes.
void AppendBuffer(Bytes& payload, uint32_t length, std::size_t bytes) {
    Append(payload, &length, sizeof length);
    payload.resize(payload.size() + bytes, 0x5a);
}

// The head, with its payload size as given, then the payload.
Bytes FrameBytes(FrameHead head, const Bytes& payload, uint32_t payloadSize) {
    head.payloadSize = payloadSize;
    Bytes bytes;
    Append(bytes, &head, sizeof head);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}
Bytes FrameBytes(const FrameHead& head, const Bytes& payload = {}) {
    return FrameBytes(head, payload, static_cast<uint32_t>(payload.size()));
}

// One datagram, with `descriptors` in control messages of `perMessage` descriptors each.
void SendRaw(const Bytes& bytes, int descriptors = 0, int perMessage = 1) {
    iovec part{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[256] = {};
    if (descriptors > 0) {
        message.msg_control = control;
        message.msg_controllen = 0;
        cmsghdr* header = nullptr;
        for (int sent = 0; sent < descriptors; sent += perMessage) {
            message.msg_controllen += CMSG_SPACE(sizeof(int) * perMessage);
            header = header == nullptr ? CMSG_FIRSTHDR(&message) : CMSG_NXTHDR(&message, header);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * perMessage);
            for (int i = 0; i < perMessage; ++i) {
                const int descriptor = memfd_create("forged", 0);
                std::memcpy(CMSG_DATA(header) + i * sizeof(int), &descriptor, sizeof descriptor);
            }
        }
    }
    if (sendmsg(kSocket, &message, MSG_NOSIGNAL) < 0) {
        _exit(kNeitherKilledNorAnswered);
    }
}

// The kernel's next frame, or the forger's end when none comes in time.
FrameHead NextFrame(Bytes& payload) {
    pollfd wait{kSocket, POLLIN, 0};
    if (poll(&wait, 1, 3000) != 1) {
        _exit(kNeitherKilledNorAnswered);
    }
    payload.assign(kMaxFrame, 0);
    const ssize_t got = recv(kSocket, payload.data(), payload.size(), 0);
    if (got < static_cast<ssize_t>(sizeof(FrameHead))) {
        _exit(kNeitherKilledNorAnswered);
    }
    FrameHead head{};
    std::memcpy(&head, payload.data(), sizeof head);
    payload.erase(payload.begin(), payload.begin() + sizeof head);
    payload.resize(static_cast<std::size_t>(got) - sizeof head);
    return head;
}

// After a frame the kernel must not take: it kills the forger before any answer.
[[noreturn]] void AwaitKill() {
    Bytes payload;
    NextFrame(payload);
    _exit(kAnsweredWhatItShouldRefuse);
}

// After a frame the kernel must answer: `good` judges the answer.
[[noreturn]] void AwaitAnswer(bool (*good)(const FrameHead&, const Bytes&)) {
    Bytes payload;
    const FrameHead head = NextFrame(payload);
    _exit(static_cast<FrameKind>(head.kind) == FrameKind::GateResult && good(head, payload)
              ? kAnsweredAsItShould
              : kAnsweredWrongly);
}

// A well-formed GetMyObjectID call: its one out buffer, 4 bytes on every target, travels out and
// back.
FrameHead MyIdHead() {
    FrameHead head = GateHead(Gate::GetMyObjectID);
    head.argument[0] = 0x1000;  // any non-zero address of the child's
    return head;
}
Bytes MyIdPayload() {
    Bytes payload;
    AppendBuffer(payload, 4, 4);
    return payload;
}

// A Send to nobody with `size` in its size word and `bytes` bytes of message.
Bytes SendFrame(uint64_t size, uint32_t bytes) {
    FrameHead head = GateHead(Gate::Send);
    head.argument[0] = 12345;  // no such object
    head.argument[1] = 4;
    head.argument[2] = 0x1000;
    head.argument[3] = size;
    Bytes payload;
    AppendBuffer(payload, bytes, bytes);
    return FrameBytes(head, payload);
}

// The entry table's registration: `count` in its count word, then `selectors`.
Bytes EntryTableFrame(int32_t count, std::initializer_list<int32_t> selectors) {
    FrameHead head = Head(FrameKind::SystemCall);
    head.word[0] = static_cast<uint32_t>(kSysClassRuntime);
    head.word[1] = static_cast<uint32_t>(kSysRegisterEntryTable);
    head.argument[0] = static_cast<uint64_t>(count);
    head.argument[1] = 1;
    head.argument[2] = 1;
    Bytes payload;
    for (const int32_t selector : selectors) {
        Append(payload, &selector, sizeof selector);
    }
    return FrameBytes(head, payload);
}

bool Refused(const FrameHead& head, const Bytes&) {
    return head.status != 0;
}

struct Row {
    const char* what;
    void (*forge)();
    // The crash report's text: the kernel's words when it kills, the forger's exit status when
    // it was answered.
    const char* report;
};

const char* const kMalformed = "sent a malformed frame and was killed";
const char* const kOutOfTurn = "sent a frame out of turn and was killed";
const char* const kBadBuffers = "whose buffers do not match it and was killed";
const char* const kAnswered = "exited with status 42";

const Row kRows[] = {
    {"a datagram shorter than a frame head",
     [] {
         SendRaw(Bytes(sizeof(FrameHead) - 1, 0));
         AwaitKill();
     },
     kMalformed},
    {"a zero-length datagram",
     [] {
         SendRaw({});
         AwaitKill();
     },
     kMalformed},
    {"a payload size one more than the bytes sent",
     [] {
         SendRaw(FrameBytes(MyIdHead(), MyIdPayload(), 9));
         AwaitKill();
     },
     kMalformed},
    {"a payload size one less than the bytes sent",
     [] {
         SendRaw(FrameBytes(MyIdHead(), MyIdPayload(), 7));
         AwaitKill();
     },
     kMalformed},
    {"a datagram one byte longer than the longest frame",
     [] {
         Bytes payload(kMaxFrame + 1 - sizeof(FrameHead), 0);
         SendRaw(FrameBytes(Head(FrameKind::Gate), payload));
         AwaitKill();
     },
     kMalformed},
    {"a descriptor the kernel did not ask for",
     [] {
         SendRaw(FrameBytes(MyIdHead(), MyIdPayload()), 1);
         AwaitKill();
     },
     kMalformed},
    {"two descriptors in one control message",
     [] {
         SendRaw(FrameBytes(MyIdHead(), MyIdPayload()), 2, 2);
         AwaitKill();
     },
     kMalformed},
    {"three descriptors in control messages of one each",
     [] {
         SendRaw(FrameBytes(MyIdHead(), MyIdPayload()), 3, 1);
         AwaitKill();
     },
     kMalformed},
    {"a buffer shorter than its shape",
     [] {
         Bytes payload;
         AppendBuffer(payload, 2, 2);
         SendRaw(FrameBytes(MyIdHead(), payload));
         AwaitKill();
     },
     kBadBuffers},
    {"a buffer length beyond the payload",
     [] {
         Bytes payload;
         AppendBuffer(payload, 4, 2);
         SendRaw(FrameBytes(MyIdHead(), payload));
         AwaitKill();
     },
     kBadBuffers},
    {"bytes beyond the buffers",
     [] {
         Bytes payload = MyIdPayload();
         payload.push_back(0);
         SendRaw(FrameBytes(MyIdHead(), payload));
         AwaitKill();
     },
     kBadBuffers},
    {"a buffer where the shape has none",
     [] {
         Bytes payload;
         AppendBuffer(payload, 4, 4);
         SendRaw(FrameBytes(GateHead(Gate::ExitFromEntry), payload));
         AwaitKill();
     },
     kBadBuffers},
    {"a name longer than its field",
     [] {
         FrameHead head = GateHead(Gate::FindObjectByName);
         head.argument[0] = 0x1000;
         Bytes payload;
         AppendBuffer(payload, 257, 257);
         SendRaw(FrameBytes(head, payload));
         AwaitKill();
     },
     kBadBuffers},
    {"a system call whose buffer is short",
     [] {
         FrameHead head = Head(FrameKind::SystemCall);
         head.word[0] = static_cast<uint32_t>(kSysClassConsole);
         head.word[1] = static_cast<uint32_t>(kSysConsoleWrite);
         head.argument[1] = 0x1000;
         head.argument[2] = 5;
         Bytes payload;
         AppendBuffer(payload, 4, 4);
         SendRaw(FrameBytes(head, payload));
         AwaitKill();
     },
     kBadBuffers},
    {"a frame of no known kind",
     [] {
         FrameHead head{};
         head.kind = 99;
         SendRaw(FrameBytes(head));
         AwaitKill();
     },
     kOutOfTurn},
    {"an entry's end while the prologue runs",
     [] {
         SendRaw(FrameBytes(Head(FrameKind::EntryDone)));
         AwaitKill();
     },
     kOutOfTurn},
    {"a mapping nobody asked for",
     [] {
         SendRaw(FrameBytes(Head(FrameKind::Mapped)));
         AwaitKill();
     },
     kOutOfTurn},
    {"a gate number no gate has: answered, refused",
     [] {
         FrameHead head = Head(FrameKind::Gate);
         head.word[0] = 999;
         SendRaw(FrameBytes(head));
         AwaitAnswer([](const FrameHead& answer, const Bytes&) {
             return answer.status == host::kBadArgument;
         });
     },
     kAnswered},
    {"a Send of 64 KiB + 1 in its size word ships 64 KiB and is refused",
     [] {
         SendRaw(SendFrame(host::kMaxMessageSize + 1, host::kMaxMessageSize));
         AwaitAnswer(Refused);
     },
     kAnswered},
    {"a SendForReply gets its whole 8-byte handle back",
     [] {
         FrameHead head = GateHead(Gate::SendForReply);
         head.argument[0] = 12345;
         head.argument[2] = 0x1000;
         head.argument[3] = 4;
         head.argument[4] = 0x2000;
         Bytes payload;
         AppendBuffer(payload, 4, 4);
         AppendBuffer(payload, 8, 8);
         SendRaw(FrameBytes(head, payload));
         AwaitAnswer([](const FrameHead&, const Bytes& answer) {
             uint32_t length = 0;
             std::memcpy(&length, answer.data(), sizeof length);
             return answer.size() == 12 && length == 8;
         });
     },
     kAnswered},
    {"an entry table longer than its count is refused",
     [] {
         SendRaw(EntryTableFrame(1, {0, -1, 7, -1}));  // a good table of one, and more
         AwaitAnswer(Refused);
     },
     kAnswered},
    {"an entry table shorter than its count is refused",
     [] {
         SendRaw(EntryTableFrame(2, {0, -1}));
         AwaitAnswer(Refused);
     },
     kAnswered},
};

const Row* currentRow = nullptr;

KernelGateTable forgerGates;
void ForgerPrologue(const void*) {
    currentRow->forge();
    _exit(kNeitherKilledNorAnswered);
}
const ObjectModule kForger{QUADSIM_OBJECT_ABI_VERSION,
                           "FrameForger",
                           ForgerPrologue,
                           nullptr,
                           nullptr,
                           &forgerGates,
                           [] {}};

TEST(MalformedFrameTest, EachMalformationIsTheObjectsCrashAndLeavesNothingBehind) {
    host::modules::ModuleRegistry registry = host::modules::ModuleRegistry::BuiltIn();
    registry.Add(kForger);
    for (const Row& row : kRows) {
        currentRow = &row;
        const std::size_t descriptors = OpenDescriptors();
        const simulator_test::SimulatorRun run = simulator_test::RunSimulator(
            "forged", {"--isolate", "--objects", "FrameForger", "--child-timeout-ms", "10000"},
            &registry);
        EXPECT_EQ(run.exitCode, host::sim::kExitFailed) << row.what;
        const std::string said = run.out + run.err;
        const std::size_t report = said.find("FrameForger: ");
        ASSERT_NE(report, std::string::npos) << row.what << ": " << said;
        const std::string reported = said.substr(report, said.find('\n', report) - report);
        EXPECT_NE(reported.find(row.report), std::string::npos) << row.what << ": " << reported;
        EXPECT_NE(run.logText.find("(FrameForger) died: "), std::string::npos)
            << row.what << ": " << run.logText;
        EXPECT_TRUE(NoChildLeft()) << row.what;
        EXPECT_EQ(OpenDescriptors(), descriptors) << row.what << ": a descriptor leaked";
    }
}

// A zero timeout looks once and never waits: the kernel polls a child that way.
TEST(MalformedFrameTest, AZeroTimeoutReturnsAtOnceWhenNothingIsThere) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    host::isolation::Channel kernelSide(ends[0]);
    host::isolation::Channel childSide(ends[1]);
    FrameHead head{};
    std::vector<uint8_t> payload;
    // Two frames come a while later: a zero timeout that waited would get them instead of nothing.
    std::thread later([&childSide] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        childSide.Send(Head(FrameKind::EntryDone));
        childSide.Send(Head(FrameKind::EntryDone));
    });
    for (const int timeout : {0, 0}) {  // the second time with the timeout already set
        EXPECT_EQ(kernelSide.Receive(head, payload, nullptr, timeout),
                  host::isolation::Channel::Received::TimedOut);
    }
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(kernelSide.Receive(head, payload, nullptr, 2000),
                  host::isolation::Channel::Received::Frame);
    }
    later.join();
    EXPECT_EQ(head.kind, static_cast<uint32_t>(FrameKind::EntryDone));
}

}  // namespace
