// The seam between the virtual robot and a simulated body (--physics): the effector plays each
// frame into it and it gives back where the joints are. The rest of the host knows only this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "joint_bank.h"

namespace host {

// A frame's set points in radians, for the commanded joints whose servo is on; the others keep
// their last set point (a joint whose servo is off is limp whatever its set point).
using JointTargets = std::array<std::optional<double>, JointBank::kJointCount>;

class JointBody {
  public:
    virtual ~JointBody() = default;
    // Plays frame `frame`, given at `nowMs`: takes each joint's servo state and parameters from
    // `joints`, runs the body to the end of the frame period and writes the measured angles
    // back into `joints`. False once the simulation has diverged: nothing more can be played.
    virtual bool PlayFrame(uint64_t frame, uint64_t nowMs, const JointTargets& targets,
                           JointBank& joints) = 0;
};

}  // namespace host
