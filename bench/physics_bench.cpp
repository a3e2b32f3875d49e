// MuJoCo's own step loop on the model of --physics, for as many steps as the motion takes: what the
// whole --physics run (BM_WholeRun/physics in stance_motion_bench.cpp) is set against.
#include <benchmark/benchmark.h>
#include <mujoco/mujoco.h>

#include <cstring>
#include <string>

#include "behavior/stance_postures.h"
#include "physics/servo_gains.h"
#include "robot_model/robot_model.h"

namespace {

constexpr uint64_t kFramePeriodMs = 8;
constexpr int kSteps = static_cast<int>(stance::kFramesPerMotion * kFramePeriodMs);  // 1 ms each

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
    state.counters["robot_ms"] = kSteps;  // one step is a millisecond of robot time
    mj_deleteData(d);
    mj_deleteModel(m);
}
BENCHMARK(BM_BareMujocoSteps)->Unit(benchmark::kMillisecond);

}  // namespace
