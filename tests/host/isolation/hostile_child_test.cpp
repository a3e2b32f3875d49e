// A hostile object: a loaded module whose prologue speaks the isolated mode's socket protocol by
// hand, or tries what its sandbox forbids. Every row runs a real child process beside StanceDrill:
// the kernel stays up, the object is reported crashed, nothing leaks, and the motion plays on.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "isolation/frame.h"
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
};

Attack attack = Attack::EmptyDatagram;  // read by the child when it runs
constexpr int kSocket = 3;              // where the child keeps its line to the kernel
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
    }
    WaitForever();
}

KernelGateTable hostileGates;
const ObjectModule hostileModule{
    QUADSIM_OBJECT_ABI_VERSION, "Hostile", HostilePrologue, nullptr, nullptr, &hostileGates, [] {}};

TEST(HostileChildTest, TheKernelStaysUpTheObjectIsReportedCrashedAndTheMotionPlaysOn) {
    struct Case {
        const char* what;
        Attack attack;
        const char* report;
    };
    const Case cases[] = {
        {"empty datagram", Attack::EmptyDatagram, "sent a malformed frame and was killed"},
        {"flood without reading", Attack::FloodWithoutReading,
         "took no frame for 200 ms and was killed"},
        {"two descriptors in one header", Attack::TwoDescriptors,
         "sent a malformed frame and was killed"},
        {"a descriptor nobody asked for", Attack::UnaskedDescriptor,
         "sent a malformed frame and was killed"},
    };
    host::modules::ModuleRegistry registry = host::modules::ModuleRegistry::BuiltIn();
    registry.Add(hostileModule);
    const std::size_t descriptors = OpenDescriptors();
    for (const Case& c : cases) {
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
    }
}

}  // namespace
