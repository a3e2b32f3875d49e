/*
 * Brings up a kernel with the stance object in it, plays its motion on demand and takes it all
 * down again. The order is load, Init, connect, then Start and Stop for each cycle, and Destroy
 * before the unload.
 */
#include "motion_rig.h"

#include <unistd.h>

#include <string>

#include "behavior/stance_drill_module.h"
#include "behavior/stance_postures.h"
#include "gate_seam.h"

namespace bench {

Scratch::Scratch(std::string_view name)
    : path_(std::filesystem::temp_directory_path() /
            (std::string(name) + "_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
}

Scratch::~Scratch() {
    std::error_code ignored;
    // A failed removal is dropped, as an exception must not leave a destructor.
    std::filesystem::remove_all(path_, ignored);
}

MotionRig::MotionRig(const Scratch& sandbox, uint64_t framePeriodMs, bool realTime,
                     SeamMarking seam)
    : systemObjects_(kernel_, log_, framePeriodMs) {
    kernel_.SetLog(&log_);
    kernel_.SetRealTime(realTime);
    systemObjects_.AddToKernel({.sandbox = sandbox.Path()});
    const ObjectModule& module = StanceDrillModule();
    object_ = kernel_.Load(seam == SeamMarking::On ? SeamMarked(module) : module);
    if (object_ > 0 && Lifecycle(host::LifecycleCode::Init) == 0) {
        kernel_.Run();
        systemObjects_.ServiceManager().MakeConnections();
        kernel_.Run();
        ready_ = Effector().IsConnected();
    }
}

MotionRig::~MotionRig() {
    if (object_ > 0) {
        Lifecycle(host::LifecycleCode::Destroy);
        kernel_.Run();
        kernel_.Unload(object_);
    }
}

int32_t MotionRig::Lifecycle(host::LifecycleCode code) {
    // Starts as a failure, so a call that returns 0 but sets no status does not pass for success.
    int32_t status = 1;
    const int32_t result = kernel_.SendLifecycle(object_, code, &status);
    return result != 0 ? result : status;
}

bool MotionRig::PlayMotion() {
    // The count runs on across cycles, so only its growth is compared.
    const uint32_t before = Effector().VectorsReceived();
    Lifecycle(host::LifecycleCode::Start);
    // Both clocks are read together just before the run: if virtual time is 100 ms here, a frame
    // at 116 ms is due 16 ms after this wall time.
    runStartWall_ = std::chrono::steady_clock::now();
    runStartMs_ = kernel_.NowMs();
    kernel_.Run();
    Lifecycle(host::LifecycleCode::Stop);
    kernel_.Run();
    return Effector().VectorsReceived() - before == stance::kVectorsPerMotion;
}

}  // namespace bench
