// What isolation costs: one kernel crossing of an isolated object (a gate call from its process,
// answered by the kernel's) next to a plain socketpair round trip of the same frame size, and the
// whole stance motion with StanceDrill in a process of its own.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "isolation/frame.h"
#include "isolation/object_process.h"
#include "kernel/kernel.h"
#include "quadsim/simulator.h"
#include "runtime/kernel_services.h"
#include "runtime/program.h"

namespace {

// The kernel and an object's process hand the work to each other and never run at once. On one
// CPU, as all objects share the robot's one CPU, each hand-off is a plain switch; across CPUs it
// is a wake-up of an idle one, which costs what the machine's idle states cost, not this code.
// Forked processes keep the setting.
void RunOnThisCpuOnly() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<unsigned>(sched_getcpu()), &one);
    sched_setaffinity(0, sizeof one, &one);
}

// A program whose one entry makes as many GetMyObjectID gate calls as its message says.
void CrossEntry(const void* message) {
    uint32_t crossings = 0;
    std::memcpy(&crossings, message, sizeof crossings);
    int32_t id = 0;
    for (uint32_t i = 0; i < crossings; ++i) {
        kernel::GetMyObjectID(&id);
    }
    kernel::ExitFromEntry();
}
constexpr EntryPair pairs[] = {{4, CrossEntry}, {kEntryTableEnd, nullptr}};
EntryPair EntryTable[std::size(pairs)];
const StaticStage stages[] = {kEntryTableStage<EntryTable, pairs>};
const ProgramImage image{stages, EntryTable, [] { return static_cast<VObject*>(nullptr); }};
const ObjectModule module = ProgramModule<image>("Crossings");

constexpr uint32_t kCrossingsPerEntry = 1000;

void BM_IsolatedKernelCrossing(benchmark::State& state) {
    RunOnThisCpuOnly();
    host::Kernel kernel;
    std::ostringstream log;
    kernel.SetLog(&log);
    std::string error;
    auto process = host::isolation::ObjectProcess::Spawn(module, 5000, &error);
    if (process == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    const host::ObjectId id = kernel.LoadImage("Crossings", *process);
    host::CallbackObject sender;
    const host::ObjectId from = kernel.AddBuiltin("Sender", sender);
    for (auto _ : state) {
        kernel.Send(from, id, 4, &kCrossingsPerEntry, sizeof kCrossingsPerEntry);
        kernel.DeliverNext();
    }
    state.SetItemsProcessed(state.iterations() * kCrossingsPerEntry);
    kernel.Unload(id);
}
BENCHMARK(BM_IsolatedKernelCrossing)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same number of round trips of one frame head each way, to an echoing process.
void BM_PlainSocketpairRoundTrip(benchmark::State& state) {
    RunOnThisCpuOnly();
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) != 0) {
        state.SkipWithError("no socketpair");
        return;
    }
    const pid_t echo = fork();
    if (echo == 0) {
        close(sockets[0]);
        host::isolation::FrameHead frame{};
        while (read(sockets[1], &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame)) {
            if (write(sockets[1], &frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) {
                break;
            }
        }
        _exit(0);
    }
    close(sockets[1]);
    host::isolation::FrameHead frame{};
    for (auto _ : state) {
        for (uint32_t i = 0; i < kCrossingsPerEntry; ++i) {
            if (write(sockets[0], &frame, sizeof frame) != static_cast<ssize_t>(sizeof frame) ||
                read(sockets[0], &frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) {
                state.SkipWithError("the echo process is gone");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kCrossingsPerEntry);
    close(sockets[0]);
    waitpid(echo, nullptr, 0);
}
BENCHMARK(BM_PlainSocketpairRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeStanceMotionIsolated(benchmark::State& state) {
    RunOnThisCpuOnly();
    // Files go to memory where there is a tmpfs: the run is measured, not the machine's disk.
    const std::filesystem::path shm = "/dev/shm";
    const std::string out =
        ((std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
         "quadsim_bench_isolated")
            .string();
    // The motion and its trace, capture, plot and log; the viewer page and the MCAP recording
    // are outputs of their own, measured with the in-process run's files.
    const std::vector<std::string_view> arguments = {"--isolate", "--no-viewer", "--no-mcap",
                                                     "--out", out};
    host::sim::RunSummary summary;
    const auto parsed = host::sim::ParseSettings(arguments);
    const auto& settings = std::get<host::sim::Settings>(parsed);
    for (auto _ : state) {
        std::istringstream in;
        std::ostringstream console, errors;
        if (host::sim::RunSimulation(settings, {in, console, errors}, &summary) != 0) {
            state.SkipWithError("the simulation failed");
            break;
        }
    }
    // The motion's robot time (its played frames) beside the run's wall time: how many times
    // faster than real time it plays.
    state.counters["motion_ms"] = static_cast<double>(summary.frames * settings.framePeriodMs);
    std::filesystem::remove_all(out);
}
// Wall time: the work is shared between two processes, and real time is what it is measured by.
BENCHMARK(BM_WholeStanceMotionIsolated)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
