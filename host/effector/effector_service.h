// The virtual robot's effector service: an observer end that the service manager connects to
// subjects serving command vectors (a few at once: a loaded object's and the bridge's), asking
// each of them for more when its queue runs low and playing what comes in order of arrival. It
// returns every region at its next ready report, keeps at least two vectors' worth of frames
// queued, and plays one frame per frame period into the joints. While a motion plays (from the
// object's start, or its first vector, until the retries give up), a ready report that goes
// unanswered (lost on the way, or answered with nothing) is sent again every kRetryPeriodFrames
// frame periods while the queue is low, up to kMaxRetries times. Before a start the subject is
// simply idle, so nothing is repeated then, unless the report could not be sent at all.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "command_vector_reader.h"
#include "frame_ring.h"
#include "kernel/builtin_object.h"
#include "robot/joint_bank.h"
#include "robot/joint_body.h"
#include "wire/connection_records.h"
#include "wire/system_entries.h"

namespace host {
class Kernel;
}

namespace host::effector {

// One frame as it was played, for the trace.
struct PlayedFrame {
    uint64_t frame;   // from 0
    uint64_t timeMs;  // virtual time of the tick that played it
    uint32_t vector;  // index of its command vector in order of receipt
    uint32_t sub;     // its index within that vector
    // Commanded angles in micro-radians; a joint the vector did not command shows where it stands.
    std::array<int32_t, JointBank::kJointCount> angles;
};

class EffectorService : public BuiltinObject {
  public:
    static constexpr std::string_view kServiceName = "VVirtualRobot.Effector.VCommandVectorData.O";
    static constexpr std::string_view kServiceManagerName = "VServiceManager";
    static constexpr uint32_t kConnectSelector =
        wire::SelectorOf(wire::kVirtualRobot, "EffectorConnectEntry");
    static constexpr uint32_t kNotifySelector =
        wire::SelectorOf(wire::kVirtualRobot, "EffectorNotifyEntry");
    static constexpr uint64_t kDefaultFramePeriodMs = 8;
    static constexpr std::size_t kLowWaterFrames = 32;  // ask for more below two vectors
    // Room for two full notifies above the low water; a vector that finds no room for all its
    // frames is skipped, so a subject sending unasked cannot make the queue grow without bound.
    static constexpr std::size_t kMaxQueuedFrames = 512;
    // An unanswered ready report is sent again after one vector's playing time without a vector,
    // at most three times; then the service waits for the subject to send something by itself.
    static constexpr uint64_t kRetryPeriodFrames = 16;
    static constexpr uint32_t kMaxRetries = 3;
    // Frames recorded for the trace and the other files: dozens of whole motions. Later frames
    // still play; they are not recorded.
    static constexpr std::size_t kMaxPlayedFrames = 65536;
    // Subjects served at once; a connect beyond them is refused.
    static constexpr std::size_t kMaxSubjects = 4;
    // The primitive id a joint keeps when it did not open; its tracks are not played.
    static constexpr int32_t kUnopenedPrimitive = -1;

    // The kernel and the joints must outlive the service.
    EffectorService(Kernel& kernel, JointBank& joints,
                    uint64_t framePeriodMs = kDefaultFramePeriodMs,
                    std::size_t playedCapacity = kMaxPlayedFrames);
    ~EffectorService() override;
    EffectorService(const EffectorService&) = delete;
    EffectorService& operator=(const EffectorService&) = delete;

    // The object id the service receives and speaks as (the virtual robot's).
    void SpeakAs(ObjectId self) { self_ = self; }
    wire::ServiceEntry ConnectEntry() const { return {self_, kConnectSelector}; }
    wire::ServiceEntry NotifyEntry() const { return {self_, kNotifySelector}; }

    bool HasEntry(uint32_t selector) const override;
    void Receive(const Delivery& delivery) override;

    // Called after every played frame (for progress displays).
    void OnFramePlayed(std::function<void(const PlayedFrame&)> callback) {
        onFramePlayed_ = std::move(callback);
    }
    // Recorded frames (the first `playedCapacity`, the one the body stopped in among them) go to
    // `sink` as they are made, and Played() keeps none: a long run's record then need not stay
    // in memory. Null: Played() keeps them. Set before the first frame.
    void RecordInto(std::function<void(const PlayedFrame&)> sink) {
        recordSink_ = std::move(sink);
        std::vector<PlayedFrame>().swap(played_);  // the room reserved for them goes
    }

    // Frames from now on go to `body` (which must outlive the service) as the set points of its
    // servos, and the joints read where the body has them; null: the ideal servo.
    void PlayInto(JointBody* body) { body_ = body; }
    // The body could not go on: no more frames were played or vectors taken after that.
    bool Halted() const { return halted_; }

    // The object was sent its start: from now on an unanswered ready report is repeated. A motion
    // of `expectedVectors` (0: not known) that has sent them all is over, not stalled: its
    // repeated reports are not logged as a fault.
    void MotionStarted(uint32_t expectedVectors = 0);
    // Off: an unanswered ready report is never repeated (a subject that sends only when it has
    // something, such as the bridge with no loaded object beside it, would make every pause a
    // retry and a give-up in the log).
    void RepeatReadyReports(bool on) { repeatReadyReports_ = on; }

    // The run is being stopped before its end: the frames not yet played are dropped, and until
    // the next start no vector is played (their regions still go back) and no report repeated.
    void DropQueue();

    bool IsConnected() const { return !subjects_.empty(); }
    std::size_t QueuedFrames() const { return queue_.Size(); }
    uint32_t VectorsReceived() const { return vectorsReceived_; }
    // Recorded frames, at most the played capacity, unless they go to a sink (RecordInto);
    // FramesPlayed() counts every frame played.
    const std::vector<PlayedFrame>& Played() const { return played_; }
    uint64_t FramesPlayed() const { return framesPlayed_; }
    // The robot time of the last frame played (0 before the first).
    uint64_t LastFrameMs() const { return lastFrameMs_; }
    // The last angle each joint was commanded, if it ever was.
    const std::array<std::optional<int32_t>, JointBank::kJointCount>& LastCommanded() const {
        return lastCommanded_;
    }
    // Ready reports sent again because the previous one got no vector.
    uint32_t Retries() const { return retriesTotal_; }

  private:
    struct Subject {
        wire::ServiceEntry control;
        wire::ServiceEntry ready;
        bool requestOutstanding = false;
        std::vector<int32_t> doneTokens;  // regions finished with, to go back in the next report
    };

    void HandleConnectRequest(const Delivery& delivery);
    int32_t Connect(const wire::ConnectRequest& request);
    int32_t Disconnect(const wire::ConnectRequest& request);
    int32_t Exchange(const wire::ServiceEntry& control, int32_t command,
                     const char (&name)[wire::kNameField], wire::ControlReplyMessage* reply);
    void HandleNotify(const Delivery& delivery);
    void TakeVector(const wire::NotifyBatchEntry& entry);
    // Checks the record and queues its frames, or logs why it is skipped.
    void QueueVector(std::span<const uint8_t> record, int32_t regionId, uint32_t recordOffset);
    // Why a track of vector `index` for no joint of the bank is not played.
    void LogUnplayedTrack(int32_t primitiveId, uint32_t index);
    // Inline: after every frame and every notify, and almost always with nothing to send.
    void RequestMoreIfLow() {
        if (!subjects_.empty() && queue_.Size() < kLowWaterFrames && !halted_) {
            for (Subject& subject : subjects_) {
                if (!subject.requestOutstanding) {
                    SendReadyReport(subject);
                }
            }
        }
    }
    void SendReadyReport(Subject& subject);
    Subject* SubjectOf(const wire::ServiceEntry& control);
    void RestartRetryTimer();
    void StopRetryTimer();
    void RetryTick();
    void PlayFrame();
    void PlayOnBody(const QueuedFrame& next, PlayedFrame& played);
    void Halt();
    void Log(const std::string& line) const;

    Kernel& kernel_;
    JointBank& joints_;
    uint64_t framePeriodMs_;
    std::size_t playedCapacity_;
    ObjectId self_ = -1;
    std::vector<Subject> subjects_;  // in the order they connected
    FrameRing<kMaxQueuedFrames, kMaxFramesPerTrack> queue_;
    // The primitives of the tracks of the vector being taken that no joint plays.
    std::array<int32_t, kMaxRecordsInUse> unplayed_;
    std::optional<int32_t> timer_;
    std::optional<int32_t> retryTimer_;
    uint32_t retries_ = 0;  // since the last vector arrived
    uint32_t retriesTotal_ = 0;
    bool motionPlaying_ = false;  // a vector came since the connect or the last give-up
    bool repeatReadyReports_ = true;
    bool stopping_ = false;        // DropQueue since the last start
    bool unopenedLogged_ = false;  // once per motion
    uint32_t vectorsReceived_ = 0;
    uint32_t motionFirstVector_ = 0;  // vectors received before the motion started
    uint32_t motionVectors_ = 0;      // the motion's length, 0 when not known
    uint64_t framesPlayed_ = 0;
    uint64_t lastFrameMs_ = 0;
    std::vector<PlayedFrame> played_;
    std::array<std::optional<int32_t>, JointBank::kJointCount> lastCommanded_{};
    std::function<void(const PlayedFrame&)> onFramePlayed_;
    std::function<void(const PlayedFrame&)> recordSink_;
    JointBody* body_ = nullptr;
    bool halted_ = false;
};

}  // namespace host::effector
