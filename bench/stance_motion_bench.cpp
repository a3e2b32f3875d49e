// The stance motion on the host against its floors: one motion step against the bare computation
// of its 192 frame values, the heap allocations of a steady step on each side of the gate seam,
// the whole simulator run with its files against the motion alone, and real-time pacing.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "allocation_counter.h"
#include "behavior/stance_postures.h"
#include "byte_floor.h"
#include "motion_rig.h"
#include "quadsim/simulator.h"

namespace {

constexpr int kJoints = 12;
constexpr int kFramesPerVector = 16;

// The floor of a step: its 192 angles computed and stored as 8-byte frames, as plain code.
void BM_BareFrameComputation(benchmark::State& state) {
    double start[kJoints];
    double end[kJoints];
    for (int j = 0; j < kJoints; ++j) {
        start[j] = 10.0 * j - 60.0;
        end[j] = start[j] + 2.5;
    }
    unsigned char frames[kJoints][kFramesPerVector * 8] = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(start);
        for (int j = 0; j < kJoints; ++j) {
            for (int i = 0; i < kFramesPerVector; ++i) {
                const double degrees = start[j] + ((end[j] - start[j]) * i) * 0.0625;
                const auto value =
                    static_cast<int32_t>(((degrees * 3.141592653589793) / 180.0) * 1000000.0);
                std::memcpy(&frames[j][i * 8], &value, sizeof value);
            }
        }
        benchmark::DoNotOptimize(frames);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareFrameComputation);

// What the clock takes to read itself: the median gap between two reads in a row. A step's
// interval holds one such read, which is the clock's cost, not the step's.
double ClockReadNs() {
    constexpr int kReads = 10000;
    std::vector<double> gaps;
    gaps.reserve(kReads);
    for (int i = 0; i < kReads; ++i) {
        const auto first = std::chrono::steady_clock::now();
        const auto second = std::chrono::steady_clock::now();
        gaps.push_back(std::chrono::duration<double, std::nano>(second - first).count());
    }
    std::nth_element(gaps.begin(), gaps.begin() + kReads / 2, gaps.end());
    return gaps[kReads / 2];
}

// Whole motion cycles through the host. The benchmark's own time is per cycle of one whole motion,
// each step with its frames played one virtual-clock tick each. The step alone is timed on the wall
// clock inside the cycles: from the end of the frame tick that sent a ready report (the token of
// the vector before going back with it) to the end of the deliveries it set off: the report
// delivered to the object, its vector computed and written, its notify sent and delivered, the
// effector's check and copy into its ring of frames. A timer of the benchmark's own, due with the
// frame tick and added after it, fires once those deliveries are done. Steps at a cycle's start
// (several vectors at once) and its end are left out, and so are the frame ticks. Each step's
// time is given less one clock read (ClockReadNs), the part of its interval the clock took.
// Allocations are counted over whole cycles and over their steady steps alone: from the first
// frame of a cycle's second vector to the first of its last, which leaves out the start, the stop
// and the ready reports repeated (and logged) once the motion has ended. They are told apart by
// side in a run of their own with the seam marked; the timed run goes without the marking.
void BM_MotionStep(benchmark::State& state, bench::SeamMarking seam) {
    constexpr uint64_t kFramePeriodMs = 8;
    const bench::Scratch sandbox("quadsim_bench_step");
    bench::MotionRig rig(sandbox, kFramePeriodMs, false, seam);
    if (!rig.Ready() || !rig.PlayMotion()) {  // the first cycle warms every buffer up
        state.SkipWithError("the motion did not come up");
        return;
    }
    host::Kernel& kernel = rig.Kernel();
    host::effector::EffectorService& effector = rig.Effector();
    uint32_t firstVector = 0;
    bench::AllocationCounts steadyFrom{};
    uint64_t steadyHost = 0, steadyObject = 0, steadySteps = 0;
    std::optional<int32_t> endOfTick;  // the benchmark's timer, while a cycle plays
    uint64_t endOfTickFromMs = 0;      // its first tick
    std::optional<std::chrono::steady_clock::time_point> stepStart;
    uint32_t stepVectors = 0;
    std::vector<double> stepNs;
    stepNs.reserve(static_cast<std::size_t>(state.max_iterations) * stance::kVectorsPerMotion);
    const auto endStep = [&] {
        if (stepStart && effector.VectorsReceived() == stepVectors + 1) {
            stepNs.push_back(std::chrono::duration<double, std::nano>(
                                 std::chrono::steady_clock::now() - *stepStart)
                                 .count());
        }
        stepStart.reset();
    };
    effector.OnFramePlayed([&](const host::effector::PlayedFrame& frame) {
        if (!endOfTick && frame.vector == firstVector && frame.sub == 0) {
            endOfTick = kernel.AddTimer(kFramePeriodMs, [&endStep] { endStep(); });
            endOfTickFromMs = frame.timeMs + kFramePeriodMs;
        } else if (endOfTick && effector.QueuedFrames() == 0) {
            kernel.CancelTimer(*endOfTick);  // the motion has ended
            endOfTick.reset();
        } else if (endOfTick && frame.timeMs >= endOfTickFromMs && kernel.HasPending()) {
            stepVectors = effector.VectorsReceived();
            stepStart = std::chrono::steady_clock::now();
        }
        if (frame.sub != 0) {
            return;
        }
        if (frame.vector == firstVector + 1) {
            steadyFrom = bench::Allocations();
        } else if (frame.vector == firstVector + stance::kVectorsPerMotion - 1) {
            const bench::AllocationCounts now = bench::Allocations();
            steadyHost += now.host - steadyFrom.host;
            steadyObject += now.object - steadyFrom.object;
            steadySteps += stance::kVectorsPerMotion - 2;
        }
    });
    const bench::AllocationCounts before = bench::Allocations();
    for (auto _ : state) {
        firstVector = effector.VectorsReceived();
        if (!rig.PlayMotion()) {
            state.SkipWithError("a motion cycle lost vectors");
            break;
        }
    }
    const bench::AllocationCounts after = bench::Allocations();
    effector.OnFramePlayed(nullptr);
    const double steps = static_cast<double>(state.iterations()) * stance::kVectorsPerMotion;
    state.counters["steps"] = steps;
    state.counters["steps_per_cycle"] = stance::kVectorsPerMotion;
    if (seam == bench::SeamMarking::On) {
        state.counters["host_allocs_per_step"] =
            static_cast<double>(after.host - before.host) / steps;
        state.counters["object_allocs_per_step"] =
            static_cast<double>(after.object - before.object) / steps;
        const double steady = static_cast<double>(std::max<uint64_t>(steadySteps, 1));
        state.counters["steady_host_allocs_per_step"] = static_cast<double>(steadyHost) / steady;
        state.counters["steady_object_allocs_per_step"] =
            static_cast<double>(steadyObject) / steady;
    } else if (!stepNs.empty()) {
        const double clockNs = ClockReadNs();
        double total = 0;
        for (double& ns : stepNs) {
            ns -= clockNs;
            total += ns;
        }
        std::sort(stepNs.begin(), stepNs.end());
        state.counters["clock_read_ns"] = clockNs;
        state.counters["timed_steps"] = static_cast<double>(stepNs.size());
        state.counters["step_ns"] = total / static_cast<double>(stepNs.size());
        state.counters["step_median_ns"] = stepNs[stepNs.size() / 2];
    }
}
// 80 cycles: the effector's record of played frames (65,536, for the trace) holds them all, as it
// holds every frame of a run.
BENCHMARK_CAPTURE(BM_MotionStep, timed, bench::SeamMarking::Off)
    ->Iterations(80)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionStep, allocations, bench::SeamMarking::On)
    ->Iterations(80)
    ->Unit(benchmark::kMicrosecond);

// The motion alone: a fresh host, the object loaded, one cycle, unloaded; no file written and no
// directory made or removed (its sandbox is made once, outside the timing).
void BM_MotionAlone(benchmark::State& state) {
    const bench::Scratch sandbox("quadsim_bench_alone");
    for (auto _ : state) {
        bench::MotionRig rig(sandbox);
        if (!rig.Ready() || !rig.PlayMotion()) {
            state.SkipWithError("the motion did not come up");
            break;
        }
    }
}
BENCHMARK(BM_MotionAlone)->Unit(benchmark::kMillisecond);

// The simulator's whole run on its defaults with `settings` added: every output file written, or
// only some.
void BM_WholeRun(benchmark::State& state, std::vector<std::string_view> settings) {
    // Its own directory: another benchmark process running at the same time must not share it.
    const bench::Scratch run("quadsim_bench_motion");
    const std::string out = run.Path().string();
    std::vector<std::string_view> arguments = {"--out", out};
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    for (auto _ : state) {
        std::istringstream in;
        std::ostringstream console, errors;
        if (host::sim::Main(arguments, {in, console, errors}) != 0) {
            state.SkipWithError("the simulation failed");
            break;
        }
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    std::string label;
    for (const std::string& file : files) {
        label += (label.empty() ? "" : " ") + file;
    }
    state.SetLabel(label);
}
BENCHMARK_CAPTURE(BM_WholeRun, all_files, std::vector<std::string_view>{})
    ->Unit(benchmark::kMillisecond);
// Trace, capture, plot and log: the files of the first measurement, before the recording and the
// viewer page were written as well.
BENCHMARK_CAPTURE(BM_WholeRun, trace_capture_plot_log,
                  std::vector<std::string_view>{"--no-mcap", "--no-viewer"})
    ->Unit(benchmark::kMillisecond);
// The motion on the simulated body (--physics), with the same files and body.csv: what MuJoCo's
// own step loop is set against (physics_bench.cpp).
BENCHMARK_CAPTURE(BM_WholeRun, physics,
                  std::vector<std::string_view>{"--physics", "--no-mcap", "--no-viewer"})
    ->Unit(benchmark::kMillisecond);

// The files of one run on the defaults with `settings` added, made once outside any timing.
bench::ByteFloor RunFiles(const bench::Scratch& run, std::vector<std::string_view> settings) {
    std::istringstream in;
    std::ostringstream console, errors;
    const std::string out = run.Path().string();
    settings.insert(settings.begin(), {"--out", out});
    host::sim::Main(settings, {in, console, errors});
    return bench::ByteFloor(run.Path());
}

// One default run with all its files.
bench::ByteFloor& DefaultRunFiles() {
    static const bench::Scratch run("quadsim_bench_floor_run");
    static bench::ByteFloor floor = RunFiles(run, {});
    return floor;
}

// Trace, capture, plot and log: what BM_WholeRun/trace_capture_plot_log writes.
bench::ByteFloor& SmallRunFiles() {
    static const bench::Scratch run("quadsim_bench_floor_small_run");
    static bench::ByteFloor floor = RunFiles(run, {"--no-mcap", "--no-viewer"});
    return floor;
}

// The floor of a whole run's files: the same bytes written again, run.mcap's chunks compressed
// again as it compresses them. The run is made at the first use, not when the program starts.
void BM_ByteFloor(benchmark::State& state, bench::ByteFloor& (*runFiles)()) {
    bench::ByteFloor& floor = runFiles();
    const bench::Scratch written("quadsim_bench_floor_written");
    for (auto _ : state) {
        if (!floor.WriteTo(written.Path())) {
            state.SkipWithError("the files could not be written");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(floor.Bytes());
}
BENCHMARK_CAPTURE(BM_ByteFloor, all_files, &DefaultRunFiles)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteFloor, trace_capture_plot_log, &SmallRunFiles)
    ->Unit(benchmark::kMillisecond);

// run.mcap's real chunks compressed at each zstd level the recording could use: time and size.
void BM_ChunkCompression(benchmark::State& state) {
    const std::vector<std::string_view> chunks = DefaultRunFiles().Chunks();
    const auto level = static_cast<int>(state.range(0));
    ZSTD_CCtx* context = ZSTD_createCCtx();
    std::string output;
    std::size_t compressed = 0, uncompressed = 0;
    for (auto _ : state) {
        compressed = uncompressed = 0;
        for (const std::string_view chunk : chunks) {
            output.resize(ZSTD_compressBound(chunk.size()));
            compressed += ZSTD_compressCCtx(context, output.data(), output.size(), chunk.data(),
                                            chunk.size(), level);
            uncompressed += chunk.size();
        }
    }
    ZSTD_freeCCtx(context);
    state.counters["compressed_bytes"] = static_cast<double>(compressed);
    state.counters["uncompressed_bytes"] = static_cast<double>(uncompressed);
}
BENCHMARK(BM_ChunkCompression)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

// Real-time pacing: how late each played frame is against its wall-clock time, over every frame
// of every paced motion with 2 ms frames (a whole motion each): a single late frame counts whatever
// run it fell in, so the figures are taken over all of them together, not run by run.
void BM_RealTimeLateness(benchmark::State& state) {
    const bench::Scratch sandbox("quadsim_bench_paced");
    std::vector<double> lateness;
    lateness.reserve(static_cast<std::size_t>(state.max_iterations) * 1024);
    for (auto _ : state) {
        bench::MotionRig rig(sandbox, 2, true);
        if (!rig.Ready()) {
            state.SkipWithError("the motion did not come up");
            break;
        }
        rig.Effector().OnFramePlayed([&](const host::effector::PlayedFrame& frame) {
            const auto due =
                rig.RunStartWall() + std::chrono::milliseconds(frame.timeMs - rig.RunStartMs());
            lateness.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - due)
                    .count());
        });
        rig.PlayMotion();
        rig.Effector().OnFramePlayed(nullptr);
    }
    if (lateness.empty()) {
        return;
    }
    std::sort(lateness.begin(), lateness.end());
    const auto at = [&](double q) {
        return lateness[static_cast<std::size_t>(q * static_cast<double>(lateness.size() - 1))];
    };
    state.counters["runs"] = static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(lateness.size());
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = lateness.back();
}
// Eleven paced motions in one run, for the figures over all their frames.
BENCHMARK(BM_RealTimeLateness)->Iterations(11)->Unit(benchmark::kMillisecond);

}  // namespace
