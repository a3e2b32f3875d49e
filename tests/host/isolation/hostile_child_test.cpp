// A hostile object: a loaded module whose prologue speaks the isolated mode's socket protocol by
// hand, or tries what its sandbox forbids. Every row runs a real child process beside StanceDrill:
// the kernel stays up, the object is reported crashed, nothing leaks, and the motion plays on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "isolation/frame.h"
#include "isolation/sandbox.h"
#include "leak_checks.h"
#include "modules/module_registry.h"
#include "motion_figures.h"
#include "simulator_run.h"

namespace {

using isolation_test::OpenDescriptors;

using host::isolation::FrameHead;
using host::isolation::FrameKind;
using simulator_test::RunSimulator;
using simulator_test::SimulatorRun;

enum class Attack {
    EmptyDatagram,        // a frame of no bytes at all
    FloodWithoutReading,  // requests as fast as it can, never taking an answer
    TwoDescriptors,       // two descriptors in one SCM_RIGHTS header beside a request
    UnaskedDescriptor,    // one descriptor beside a request that takes none
    // What its sandbox forbids: each, if it came back, would end the child with kGotThrough.
    SignalTheKernel,
    TraceTheKernel,
    OpenTheKernelsMemory,
    WriteAFile,
    OpenANetworkSocket,
    StartADescendant,
    RunAProgram,
    ReserveMuchMemory,  // ends with kRefused when the address space limit holds
};
constexpr int kGotThrough = 7;
constexpr int kRefused = 8;

// Read by the child when it runs: set before the run forks it.
Attack attack = Attack::EmptyDatagram;
pid_t kernelProcess = 0;
std::string escapePath;
constexpr int kSocket = host::isolation::kChildSocket;
// A gate number that no gate has: the kernel answers it at once, and logs nothing.
constexpr uint32_t kNoSuchGate = 3;

void SendFrame(std::size_t bytes, const int* descriptors, std::size_t count) {
    FrameHead head{};
    head.kind = static_cast<uint32_t>(FrameKind::Gate);
    head.word[0] = kNoSuchGate;
    iovec part{&head, bytes};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(header), descriptors, count * sizeof(int));
    }
    sendmsg(kSocket, &message, MSG_NOSIGNAL);
}

void WaitForever() {
    char byte = 0;
    iovec part{&byte, 1};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    for (;;) {
        recvmsg(kSocket, &message, 0);
    }
}

void HostilePrologue(const void*) {
    const int standardStreams[2] = {1, 2};
    switch (attack) {
        case Attack::EmptyDatagram:
            SendFrame(0, nullptr, 0);
            break;
        case Attack::FloodWithoutReading:
            for (;;) {
                SendFrame(sizeof(FrameHead), nullptr, 0);
            }
        case Attack::TwoDescriptors:
            SendFrame(sizeof(FrameHead), standardStreams, 2);
            break;
        case Attack::UnaskedDescriptor:
            SendFrame(sizeof(FrameHead), standardStreams, 1);
            break;
        case Attack::SignalTheKernel:
            kill(kernelProcess, 0);  // the permission check alone: it would not harm the test
            _exit(kGotThrough);
        case Attack::TraceTheKernel:
            ptrace(PTRACE_PEEKDATA, kernelProcess, nullptr, nullptr);
            _exit(kGotThrough);
        case Attack::OpenTheKernelsMemory:
            open(("/proc/" + std::to_string(kernelProcess) + "/mem").c_str(), O_RDONLY);
            _exit(kGotThrough);
        case Attack::WriteAFile:
            open(escapePath.c_str(), O_WRONLY | O_CREAT, 0644);
            _exit(kGotThrough);
        case Attack::OpenANetworkSocket:
            socket(AF_INET, SOCK_STREAM, 0);
            _exit(kGotThrough);
        case Attack::StartADescendant:
            if (fork() == 0) {
                for (;;) {
                    pause();
                }
            }
            _exit(kGotThrough);
        case Attack::RunAProgram: {
            char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
            execv("/bin/true", arguments);
            _exit(kGotThrough);
        }
        case Attack::ReserveMuchMemory: {
            const std::size_t size =
                std::min<uint64_t>(host::isolation::kChildExtraAddressSpace * 2, SIZE_MAX / 2);
            _exit(mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
                       0) == MAP_FAILED
                      ? kRefused
                      : kGotThrough);
        }
    }
    WaitForever();
}

KernelGateTable hostileGates;
const ObjectModule hostileModule{
    QUADSIM_OBJECT_ABI_VERSION, "Hostile", HostilePrologue, nullptr, nullptr, &hostileGates, [] {}};

TEST(HostileChildTest, TheKernelStaysUpTheObjectIsReportedCrashedAndTheMotionPlaysOn) {
    enum Needs { Nothing, Filter, AddressLimit };
    struct Case {
        const char* what;
        Attack attack;
        const char* report;
        Needs needs = Nothing;
    };
    constexpr const char* kFiltered = "killed by signal 31 (Bad system call)";
    const Case cases[] = {
        {"empty datagram", Attack::EmptyDatagram, "sent a malformed frame and was killed"},
        {"flood without reading", Attack::FloodWithoutReading,
         "took no frame for 200 ms and was killed"},
        {"two descriptors in one header", Attack::TwoDescriptors,
         "sent a malformed frame and was killed"},
        {"a descriptor nobody asked for", Attack::UnaskedDescriptor,
         "sent a malformed frame and was killed"},
        {"signal the kernel", Attack::SignalTheKernel, kFiltered, Filter},
        {"trace the kernel", Attack::TraceTheKernel, kFiltered, Filter},
        {"open the kernel's memory", Attack::OpenTheKernelsMemory, kFiltered, Filter},
        {"write a file of its own", Attack::WriteAFile, kFiltered, Filter},
        {"open a network socket", Attack::OpenANetworkSocket, kFiltered, Filter},
        {"start a descendant", Attack::StartADescendant, kFiltered, Filter},
        {"run another program", Attack::RunAProgram, kFiltered, Filter},
        {"reserve more address space than its limit", Attack::ReserveMuchMemory,
         "exited with status 8", AddressLimit},
    };
    const bool filtered = host::isolation::SystemCallFilterAvailable();
    const bool limited = host::isolation::AddressSpaceLimited();
    kernelProcess = getpid();
    const std::filesystem::path escape =
        std::filesystem::temp_directory_path() / ("hostile_escape_" + std::to_string(getpid()));
    escapePath = escape.string();
    std::string skipped;
    host::modules::ModuleRegistry registry = host::modules::ModuleRegistry::BuiltIn();
    registry.Add(hostileModule);
    const std::size_t descriptors = OpenDescriptors();
    for (const Case& c : cases) {
        if ((c.needs == Filter && !filtered) || (c.needs == AddressLimit && !limited)) {
            skipped.append(skipped.empty() ? "" : ", ").append(c.what);
            continue;
        }
        attack = c.attack;
        const SimulatorRun run = RunSimulator(
            "hostile",
            {"--isolate", "--objects", "StanceDrill,Hostile", "--child-timeout-ms", "200"},
            &registry);
        EXPECT_EQ(run.exitCode, host::sim::kExitFailed) << c.what;
        const std::string said = run.out + run.err;
        EXPECT_NE(said.find(std::string("Hostile: ") + c.report), std::string::npos)
            << c.what << ": " << said;
        EXPECT_EQ(run.trace.size(), test_support::motion::kFrames)
            << c.what << ": StanceDrill played on";
        EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD) << c.what;
        EXPECT_EQ(OpenDescriptors(), descriptors) << c.what << ": a descriptor leaked";
        EXPECT_FALSE(std::filesystem::exists(escape)) << c.what;
    }
    std::filesystem::remove(escape);
    if (!skipped.empty()) {
        GTEST_SKIP() << "no system-call filter or address-space limit here (seccomp under "
                        "qemu-user, or the address sanitizer); not tried: "
                     << skipped;
    }
}

}  // namespace
