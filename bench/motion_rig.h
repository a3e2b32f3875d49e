// The host of a stance motion without any output file: kernel, system objects, effector and the
// StanceDrill object, initialised and connected; its gate seam marked when allocations are to be
// told apart by side. Its file system's sandbox is a directory the caller made (a Scratch), so a
// timed rig does no directory work of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "kernel/kernel.h"
#include "sysobjects/system_objects.h"

namespace bench {

// Marking costs every gate call and entry a few instructions: timed runs go without it.
enum class SeamMarking { Off, On };

// A directory of the benchmark's own under the temporary directory, made at once and removed with
// everything in it at the end.
class Scratch {
  public:
    explicit Scratch(std::string_view name);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class MotionRig {
  public:
    explicit MotionRig(const Scratch& sandbox, uint64_t framePeriodMs = 8, bool realTime = false,
                       SeamMarking seam = SeamMarking::Off);
    ~MotionRig();
    MotionRig(const MotionRig&) = delete;
    MotionRig& operator=(const MotionRig&) = delete;

    // False when the object did not come up or connect.
    bool Ready() const { return ready_; }
    // One start-to-stop cycle of the whole motion; false unless all its vectors arrived.
    bool PlayMotion();

    // Wall clock and virtual time when the last cycle's run began: a paced frame is due at the
    // first plus its virtual time's distance from the second.
    std::chrono::steady_clock::time_point RunStartWall() const { return runStartWall_; }
    uint64_t RunStartMs() const { return runStartMs_; }

    host::Kernel& Kernel() { return kernel_; }
    host::effector::EffectorService& Effector() { return systemObjects_.Effector(); }

  private:
    int32_t Lifecycle(host::LifecycleCode code);

    std::ostringstream log_;
    host::Kernel kernel_;
    host::sysobjects::SystemObjects systemObjects_;
    host::ObjectId object_ = 0;
    bool ready_ = false;
    std::chrono::steady_clock::time_point runStartWall_;
    uint64_t runStartMs_ = 0;
};

}  // namespace bench
