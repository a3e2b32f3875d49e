/*
 * Runs the robot model in MuJoCo behind the Body interface. Open loads the library, installs the
 * hooks, hands the model over as text through MuJoCo's in-memory file system and builds a
 * MujocoBody, which looks up its joints and feet and poses itself. PlayFrame then catches up with
 * the clock, sets the servos, steps through one frame period and reports the measured angles.
 * steps_ is the body's clock, counted in whole steps. Once divergence_ is set, no later frame
 * plays.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "body.h"
#include "mujoco_library.h"
#include "servo_gains.h"

namespace host::physics {
namespace {

namespace model = host::robot_model;

constexpr std::size_t kJoints = JointBank::kJointCount;
constexpr const char* kModelFile = "quadsim_robot.xml";

// MuJoCo reports a fault it cannot go on from through its error hook, which by default ends the
// process; here it becomes an exception that ends only the simulation. Its warnings (counted in
// mjData) would otherwise be printed and written to a log file in the working directory.
[[noreturn]] void ThrowError(const char* message) {
    throw std::runtime_error(message);
}
void IgnoreWarning(const char*) {}

void InstallHooks(const MujocoLibrary& mj) {
    *mj.userError = ThrowError;
    *mj.userWarning = IgnoreWarning;
}

// The library is loaded at run time, so the deleter carries the table through which its free
// function is called.
struct ModelDeleter {
    const MujocoLibrary* mj;
    void operator()(mjModel* m) const { mj->mj_deleteModel(m); }
};
struct DataDeleter {
    const MujocoLibrary* mj;
    void operator()(mjData* d) const { mj->mj_deleteData(d); }
};

// 0.5 rad gives 500000. The clamp comes before the cast, since converting a double outside
// int32_t's range (about ±2147 rad here) is undefined.
int32_t MicroRadians(double radians) {
    const double micro = std::round(radians * 1e6);
    return static_cast<int32_t>(std::clamp<double>(micro, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

class MujocoBody final : public Body {
  public:
    MujocoBody(const MujocoLibrary& mj, std::unique_ptr<mjModel, ModelDeleter> m,
               const BodyOptions& options)
        : lib_(mj), m_(std::move(m)), d_(mj.mj_makeData(m_.get()), {&mj}), options_(options) {
        // With the defaults, 8 ms × 1000 / 1000 µs = 8 steps. The division is whole, so a
        // remainder would be lost.
        stepsPerFrame_ = options.framePeriodMs * 1000 / options.stepMicroseconds;
        m_->opt.gravity[2] = -options.gravity;
        for (std::size_t j = 0; j < kJoints; ++j) {
            const int id =
                lib_.mj_name2id(m_.get(), mjOBJ_JOINT, std::string(model::kJoints[j].name).c_str());
            // Two addresses are kept because they differ: the floating base takes seven positions
            // (three and a quaternion) but six velocities, so a joint's place in qpos is not its
            // place in qvel.
            qpos_[j] = m_->jnt_qposadr[id];
            dof_[j] = m_->jnt_dofadr[id];
            lower_[j] = m_->jnt_range[2 * id];
            upper_[j] = m_->jnt_range[2 * id + 1];
        }
        for (std::size_t f = 0; f < kFootCount; ++f) {
            feet_[f] = lib_.mj_name2id(m_.get(), mjOBJ_GEOM, std::string(model::kFeet[f]).c_str());
        }
        Pose(options.initialAngles);
    }

    bool PlayFrame(uint64_t frame, uint64_t nowMs, const JointTargets& targets,
                   JointBank& joints) override {
        if (!divergence_.empty()) {
            return false;
        }
        try {
            // A pause between frames (no frame to play) passes for the body too.
            const uint64_t nowSteps = nowMs * 1000 / options_.stepMicroseconds;
            // The test keeps the unsigned difference from wrapping when the body is already past
            // this time. With the defaults, a frame at 0 ms leaves steps_ at 8; if the next comes
            // at 24 ms, 24 - 8 = 16 steps run first, still under the previous set points and
            // gains.
            if (!Advance(nowSteps > steps_ ? nowSteps - steps_ : 0)) {
                return Diverged(nowMs);
            }
            SetServos(targets, joints);
            if (!Advance(stepsPerFrame_)) {
                return Diverged(nowMs);
            }
        } catch (const std::runtime_error& error) {
            divergence_ =
                "the simulation failed at " + std::to_string(nowMs) + " ms: " + error.what();
            Log(divergence_);
            return false;
        }
        // Reached only when the whole period played; after a failure the joints' angles are left
        // as they were.
        for (std::size_t j = 0; j < kJoints; ++j) {
            joints[j].angle = MicroRadians(d_->qpos[qpos_[j]]);
        }
        if (Recording(options_.rowCapacity)) {
            BodyRow row = State();
            row.frame = frame;
            Record(row);
        }
        return true;
    }

    BodyRow State() const override {
        BodyRow row{};
        row.timeMs = steps_ * options_.stepMicroseconds / 1000;
        std::copy_n(d_->qpos, 3, row.position.begin());
        std::copy_n(d_->qpos + 3, 4, row.orientation.begin());
        for (std::size_t j = 0; j < kJoints; ++j) {
            row.angles[j] = MicroRadians(d_->qpos[qpos_[j]]);
            row.velocities[j] = d_->qvel[dof_[j]];
            // Actuator j is taken to drive joint j, as in SetServos. mj_step works out forces
            // before it integrates, so torques and contacts date from before the last integration,
            // while positions and velocities are its result.
            row.torques[j] = d_->actuator_force[j];
        }
        // A foot may have several contacts at once, and their normal forces add up; a foot with
        // none keeps the zero it started with.
        for (int c = 0; c < d_->ncon; ++c) {
            const mjContact& contact = d_->contact[c];
            for (std::size_t f = 0; f < kFootCount; ++f) {
                if (contact.geom1 == feet_[f] || contact.geom2 == feet_[f]) {
                    mjtNum force[6];
                    lib_.mj_contactForce(m_.get(), d_.get(), c, force);
                    row.footForces[f] += force[0];  // along the contact normal
                }
            }
        }
        return row;
    }

  private:
    // Upright at the origin with the joints at `angles`, then lowered or raised until the lowest
    // point of the feet and the body touches the ground.
    void Pose(const std::array<int32_t, kJoints>& angles) {
        lib_.mj_resetData(m_.get(), d_.get());
        for (std::size_t j = 0; j < kJoints; ++j) {
            d_->qpos[qpos_[j]] = angles[j] / 1e6;
            // The pose is also the first set point, so a servo switched on before any command
            // holds the joint where it started.
            target_[j] = angles[j] / 1e6;
        }
        // Fills in the geoms' world positions and frames from qpos; LowestPoint reads them.
        lib_.mj_kinematics(m_.get(), d_.get());
        double lowest = 0;
        for (int g = 0; g < m_->ngeom; ++g) {
            if (m_->geom_contype[g] == 0 || m_->geom_bodyid[g] == 0) {
                continue;  // drawn only, or the ground itself
            }
            lowest = std::min(lowest, LowestPoint(g));
        }
        // A lowest point at -0.3 m puts the base's origin at 0.3 m.
        d_->qpos[2] = -lowest;
        // Recomputes what depends on the new height, contacts and forces included, so that State
        // can be asked before the first frame.
        lib_.mj_forward(m_.get(), d_.get());
    }

    // A geom that is not a sphere is measured as a box. When it is level, zRow is (0, 0, 1) and
    // only size[2] counts; turned 90° about its y axis, zRow is (±1, 0, 0) and size[0] takes its
    // place.
    double LowestPoint(int g) const {
        const mjtNum* size = m_->geom_size + 3 * g;
        const double centre = d_->geom_xpos[3 * g + 2];
        if (m_->geom_type[g] == mjGEOM_SPHERE) {
            return centre - size[0];
        }
        // A box: its frame's z row (the third row of geom_xmat) weighs each half-size.
        const mjtNum* zRow = d_->geom_xmat + 9 * g + 6;
        return centre - (std::abs(zRow[0]) * size[0] + std::abs(zRow[1]) * size[1] +
                         std::abs(zRow[2]) * size[2]);
    }

    // Writes the PD law into MuJoCo's actuator terms: gain × ctrl + bias[1] × angle + bias[2] ×
    // velocity = kp × (target - angle) - kd × velocity. With kp 32, kd 0.25, target 0.5, angle 0.4
    // and velocity 1, that is 3.2 - 0.25 = 2.95 N·m. The gains are rewritten each frame because a
    // servo may have been switched or reconfigured since.
    void SetServos(const JointTargets& targets, const JointBank& joints) {
        for (std::size_t j = 0; j < kJoints; ++j) {
            if (targets[j]) {
                target_[j] = Checked(j, *targets[j]);
            }
            const ServoGains gains = GainsOf(joints[j].servoOn, joints[j].servoParameters);
            m_->actuator_gainprm[j * mjNGAIN] = gains.kp;
            m_->actuator_biasprm[j * mjNBIAS + 1] = -gains.kp;
            m_->actuator_biasprm[j * mjNBIAS + 2] = -gains.kd;
            d_->ctrl[j] = target_[j];
        }
    }

    double Checked(std::size_t j, double target) {
        // Tested before the limits, because every comparison with NaN is false and it would pass
        // them. An infinity is refused here too, not clamped.
        if (!std::isfinite(target)) {
            LogOnce(j, "set point is not a number; it keeps its last one");
            return target_[j];
        }
        if (target < lower_[j] || target > upper_[j]) {
            LogOnce(j, "set point " + std::to_string(target) + " rad lies outside its limits [" +
                           std::to_string(lower_[j]) + ", " + std::to_string(upper_[j]) +
                           "] rad; clamped to them");
            return std::clamp(target, lower_[j], upper_[j]);
        }
        return target;
    }

    // Both kinds of refusal share the joint's flag, so the first one is the only one logged.
    void LogOnce(std::size_t j, const std::string& what) {
        if (!refusedLogged_[j]) {
            refusedLogged_[j] = true;
            Log("joint j" + std::to_string(j) + " (" + std::string(model::kJoints[j].name) +
                "): " + what + " (logged once per joint)");
        }
    }

    // False when the state stopped being a number, or MuJoCo found it unusable (it then resets
    // the state itself, which would hide the fault).
    bool Advance(uint64_t steps) {
        for (uint64_t i = 0; i < steps; ++i) {
            lib_.mj_step(m_.get(), d_.get());
            ++steps_;
            // Looked at after each step: once MuJoCo has reset a bad state it is finite again, and
            // only these counters still show the fault.
            if (d_->warning[mjWARN_BADQPOS].number != 0 ||
                d_->warning[mjWARN_BADQVEL].number != 0 ||
                d_->warning[mjWARN_BADQACC].number != 0 || !Finite()) {
                return false;
            }
        }
        return true;
    }

    bool Finite() const {
        for (int i = 0; i < m_->nq; ++i) {
            if (!std::isfinite(d_->qpos[i])) {
                return false;
            }
        }
        for (int i = 0; i < m_->nv; ++i) {
            if (!std::isfinite(d_->qvel[i])) {
                return false;
            }
        }
        return true;
    }

    // Sets the text that PlayFrame tests first, which is what stops later frames, and returns
    // false for PlayFrame to pass on.
    bool Diverged(uint64_t nowMs) {
        divergence_ = "the simulation diverged (its state is no longer finite) in the frame at " +
                      std::to_string(nowMs) + " ms";
        Log(divergence_ + "; no more frames are played");
        return false;
    }

    void Log(const std::string& line) const {
        if (options_.log != nullptr) {
            *options_.log << "physics: " << line << '\n';
        }
    }

    const MujocoLibrary& lib_;
    // Declared before d_, which is made from it; members are destroyed in reverse, so the data
    // goes before its model.
    std::unique_ptr<mjModel, ModelDeleter> m_;
    std::unique_ptr<mjData, DataDeleter> d_;
    BodyOptions options_;
    uint64_t stepsPerFrame_ = 0;
    uint64_t steps_ = 0;
    std::array<int, kJoints> qpos_{};
    std::array<int, kJoints> dof_{};
    std::array<double, kJoints> lower_{};
    std::array<double, kJoints> upper_{};
    // The last accepted set points, in rad, used again when a frame brings none for a joint.
    std::array<double, kJoints> target_{};
    std::array<bool, kJoints> refusedLogged_{};
    std::array<int, kFootCount> feet_{};
};

}  // namespace

bool Body::Available() {
    return true;
}

std::unique_ptr<Body> Body::Open(const BodyOptions& options, std::string* problem) {
    const MujocoLibrary* mj = LoadMujoco(problem);
    if (mj == nullptr) {
        return nullptr;
    }
    InstallHooks(*mj);
    const std::string text = model::Mjcf(options.stepMicroseconds / 1e6);
    // On the heap, since mjVFS holds its whole table of file names inline and is too large for a
    // stack frame.
    auto vfs = std::make_unique<mjVFS>();
    mj->mj_defaultVFS(vfs.get());
    if (mj->mj_makeEmptyFileVFS(vfs.get(), kModelFile, static_cast<int>(text.size())) != 0) {
        *problem = "the robot model could not be handed to MuJoCo";
        return nullptr;
    }
    // The buffer was made exactly text.size() bytes long, so no terminating zero is copied.
    std::memcpy(vfs->filedata[mj->mj_findFileVFS(vfs.get(), kModelFile)], text.data(), text.size());
    char error[512] = "";
    std::unique_ptr<mjModel, ModelDeleter> m(
        mj->mj_loadXML(kModelFile, vfs.get(), error, sizeof error), {mj});
    // The compiled model does not refer to the file, so it can go whether or not loading
    // succeeded.
    mj->mj_deleteVFS(vfs.get());
    if (!m) {
        *problem = std::string("MuJoCo refused the robot model: ") + error;
        return nullptr;
    }
    // ThrowError's exceptions from making the data or posing the body end here as a problem text.
    try {
        return std::make_unique<MujocoBody>(*mj, std::move(m), options);
    } catch (const std::runtime_error& failure) {
        *problem = std::string("MuJoCo failed: ") + failure.what();
        return nullptr;
    }
}

}  // namespace host::physics
