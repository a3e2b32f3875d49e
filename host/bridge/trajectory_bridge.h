// The built-in bridge object "DdsBridge": trajectories that arrive from outside (ROS 2 over DDS)
// become command vectors of its subject "DdsBridge.Trajectory.VCommandVectorData.S", which the
// service manager connects to the effector like any object's subject, so the effector, the
// capture and the trace treat them as they treat the motion's own. A trajectory is checked whole
// when offered: refused, it costs one log line and nothing of it plays. A taken one waits until
// the effector has nothing left to play (the motion of a loaded object finishes first), then its
// frames go out one vector per ready report.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/builtin_object.h"
#include "robot/joint_bank.h"
#include "trajectory.h"
#include "wire/connection_records.h"

namespace host {
class Kernel;
}

namespace host::bridge {

class TrajectoryBridge : public BuiltinObject {
  public:
    static constexpr std::string_view kObjectName = "DdsBridge";
    static constexpr std::string_view kServiceName = "DdsBridge.Trajectory.VCommandVectorData.S";
    static constexpr uint32_t kControlSelector = 4;
    static constexpr uint32_t kReadySelector = 5;
    static constexpr std::size_t kFramesPerVector = 16;
    // Trajectories taken and not yet played; one more is refused.
    static constexpr std::size_t kMaxWaiting = 8;
    // Vector buffers in the bridge's region: the effector hands each back at its next report.
    static constexpr std::size_t kBuffers = 4;

    struct Hooks {
        // True when the effector has no frame left to play.
        std::function<bool()> effectorIdle;
        // Called at every tick of the bridge's timer (to take what arrived, to publish time).
        std::function<void()> tick;
        // Once started, while this says true the bridge's timer keeps the run going with nothing
        // to play.
        std::function<bool()> keepRunning;
    };

    // The kernel and the joints must outlive the bridge.
    TrajectoryBridge(Kernel& kernel, const JointBank& joints, uint64_t framePeriodMs, Hooks hooks);
    ~TrajectoryBridge() override;
    TrajectoryBridge(const TrajectoryBridge&) = delete;
    TrajectoryBridge& operator=(const TrajectoryBridge&) = delete;

    // Joins the kernel and makes its vector buffers; the id, or kNoObject when the region could
    // not be made. Register ControlEntry() under kServiceName afterwards.
    ObjectId AddToKernel();
    wire::ServiceEntry ControlEntry() const { return {self_, kControlSelector}; }
    wire::ServiceEntry ReadyEntry() const { return {self_, kReadySelector}; }

    // A trajectory received: checked whole, then waits its turn; false (and one log line) when
    // it is refused.
    bool Offer(const JointTrajectory& trajectory);
    // Starts a waiting trajectory when the effector is idle, and sends if the effector asked.
    void Poll();
    // Starts the timer, which then ticks for as long as keepRunning says so or there is work.
    void Start();
    // Drops what waits and what of the playing trajectory is not sent yet; the timer stops, and
    // a trajectory offered from now on is refused.
    void Stop();

    // Waiting or playing trajectories.
    bool Busy() const { return !waiting_.empty() || next_ < frames_.size(); }
    uint32_t VectorsSent() const { return vectorsSent_; }
    uint32_t Refused() const { return refused_; }

    bool HasEntry(uint32_t selector) const override {
        return selector == kControlSelector || selector == kReadySelector;
    }
    void Receive(const Delivery& delivery) override;

  private:
    void HandleControl(const Delivery& delivery);
    void HandleReady(const Delivery& delivery);
    void SendNextVector();
    void WriteVector(std::size_t buffer);
    // The timer runs while there is work or keepRunning says so.
    void ArmTimer();
    void Tick();
    void Log(const std::string& line) const;

    Kernel& kernel_;
    const JointBank& joints_;
    uint64_t framePeriodMs_;
    Hooks hooks_;
    ObjectId self_ = kNoObject;
    int32_t region_ = -1;
    uint8_t* base_ = nullptr;
    std::optional<wire::ServiceEntry> observer_;  // the effector's notify entry
    bool observerAsked_ = false;                  // a ready report waits for a vector
    std::array<bool, kBuffers> bufferBusy_{};
    std::deque<TrajectoryPlan> waiting_;
    std::vector<FrameAngles> frames_;  // of the trajectory playing
    std::vector<std::size_t> commandedJoints_;
    std::size_t next_ = 0;  // its first frame not yet sent
    std::optional<int32_t> timer_;
    uint32_t vectorsSent_ = 0;
    uint32_t refused_ = 0;
    bool stopped_ = false;
};

}  // namespace host::bridge
