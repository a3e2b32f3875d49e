// The --physics motion: the whole run through the host against MuJoCo's own step loop on the same
// model for the same number of steps, and against the robot time it simulates.
#include <benchmark/benchmark.h>
#include <mujoco/mujoco.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "behavior/stance_postures.h"
#include "physics/servo_gains.h"
#include "quadsim/simulator.h"
#include "robot_model/robot_model.h"

namespace {

constexpr uint64_t kFramePeriodMs = 8;
constexpr int kSteps = static_cast<int>(stance::kFramesPerMotion * kFramePeriodMs);  // 1 ms each

// The whole simulator run with --physics: kernel, object, effector, body, and the trace, capture,
// plot, log and body.csv written (to memory-backed /dev/shm where there is one).
void BM_PhysicsWholeRun(benchmark::State& state) {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    const std::string out = (base / "quadsim_bench_physics").string();
    const std::vector<std::string_view> arguments = {"--physics", "--no-mcap", "--no-viewer",
                                                     "--out", out};
    for (auto _ : state) {
        std::istringstream in;
        std::ostringstream console, errors;
        if (host::sim::Main(arguments, {in, console, errors}) != 0) {
            state.SkipWithError("the simulation failed");
            break;
        }
    }
    state.counters["robot_ms"] = static_cast<double>(stance::kFramesPerMotion * kFramePeriodMs);
    std::filesystem::remove_all(out);
}
BENCHMARK(BM_PhysicsWholeRun)->Unit(benchmark::kMillisecond);

// MuJoCo alone: the same model loaded once, its servos at the object's gains holding the legs
// straight, stepped as many times as the motion's frames take.
void BM_BareMujocoSteps(benchmark::State& state) {
    const std::string text = host::robot_model::Mjcf();
    mjVFS* vfs = new mjVFS;
    mj_defaultVFS(vfs);
    mj_makeEmptyFileVFS(vfs, "m.xml", static_cast<int>(text.size()));
    std::memcpy(vfs->filedata[mj_findFileVFS(vfs, "m.xml")], text.data(), text.size());
    char error[256] = "";
    mjModel* m = mj_loadXML("m.xml", vfs, error, sizeof error);
    mj_deleteVFS(vfs);
    delete vfs;
    if (m == nullptr) {
        state.SkipWithError(error);
        return;
    }
    const auto gains = host::physics::GainsOf(true, {16, 4, 1, 14, 2, 15});
    for (int a = 0; a < m->nu; ++a) {
        m->actuator_gainprm[a * mjNGAIN] = gains.kp;
        m->actuator_biasprm[a * mjNBIAS + 1] = -gains.kp;
        m->actuator_biasprm[a * mjNBIAS + 2] = -gains.kd;
    }
    mjData* d = mj_makeData(m);
    for (auto _ : state) {
        mj_resetData(m, d);
        d->qpos[2] = 0.16;  // standing on its feet
        for (int i = 0; i < kSteps; ++i) {
            mj_step(m, d);
        }
        benchmark::DoNotOptimize(d->qpos[2]);
    }
    mj_deleteData(d);
    mj_deleteModel(m);
}
BENCHMARK(BM_BareMujocoSteps)->Unit(benchmark::kMillisecond);

}  // namespace
