/*
 * Plays joint trajectories to a single effector as command vectors in shared memory. Offered
 * trajectories are checked and queued; Poll turns the front one into frames once the previous
 * frames are all sent and the effector is idle, then tries to send. A vector leaves only when the
 * observer has asked with a ready report and a buffer is free, and the observer frees buffers by
 * returning their tokens. A repeating timer drives Poll while there is work, and offers and ready
 * reports call it too. AddToKernel has to succeed before any vector can be written, since it maps
 * the region.
 */
#include "trajectory_bridge.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "kernel/kernel.h"
#include "wire/command_vector_records.h"

namespace host::bridge {
namespace {

namespace fx = host::effector;

constexpr int32_t kAccepted = 0;
constexpr int32_t kRefused = 12;
constexpr int32_t kVectorKind = 1024;
constexpr std::size_t kJoints = JointBank::kJointCount;
// One vector: the header, an info record and a 16-frame data block per joint.
constexpr std::size_t kInfoOffset = fx::kHeaderSize;
// Room is laid out for every joint, however few a trajectory names, so the offsets are the same in
// each vector.
constexpr std::size_t kDataOffset = kInfoOffset + kJoints * fx::kInfoRecordSize;
constexpr std::size_t kBlockSize = TrajectoryBridge::kFramesPerVector * fx::kFrameSize;
constexpr std::size_t kVectorSize = kDataOffset + kJoints * kBlockSize;
static_assert(TrajectoryBridge::kFramesPerVector <= fx::kMaxFramesPerTrack);

// Copies bytes instead of assigning through a cast pointer, so the target need not be aligned for
// T; T must be trivially copyable.
template <typename T>
void Put(uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof value);
}

}  // namespace

// The period is raised to at least 1 ms here, so the timer and the frame times use the same value.
TrajectoryBridge::TrajectoryBridge(Kernel& kernel, const JointBank& joints, uint64_t framePeriodMs,
                                   Hooks hooks)
    : kernel_(kernel),
      joints_(joints),
      framePeriodMs_(std::max<uint64_t>(framePeriodMs, 1)),
      hooks_(std::move(hooks)) {}

// The timer's callback holds this, so it must not outlive the bridge; the kernel in turn must
// still exist here.
TrajectoryBridge::~TrajectoryBridge() {
    if (timer_) {
        kernel_.CancelTimer(*timer_);
    }
}

// The object is registered first because the region is created under its id. If the region cannot
// be made, the result is kNoObject and base_ is left unset.
ObjectId TrajectoryBridge::AddToKernel() {
    self_ = kernel_.AddBuiltin(std::string(kObjectName), *this);
    void* mapped = nullptr;
    if (kernel_.NewSharedMemoryRegion(self_, kBuffers * kVectorSize, 2, &region_, &mapped) !=
        kKernelOk) {
        return kNoObject;
    }
    kernel_.AllowToAttachMemoryRegion(self_, region_, 1);
    base_ = static_cast<uint8_t*>(mapped);
    return self_;
}

void TrajectoryBridge::Log(const std::string& line) const {
    if (std::ostream* log = kernel_.Log()) {
        *log << kObjectName << ": " << line << '\n';
    }
}

// True means queued, not played: Stop can still drop the trajectory. Arming the timer matters
// because Tick cancels it when idle, and the direct Poll lets an idle effector start without
// waiting for a tick.
bool TrajectoryBridge::Offer(const JointTrajectory& trajectory) {
    if (stopped_) {
        ++refused_;
        Log("trajectory refused, nothing of it played: the run is stopping");
        return false;
    }
    auto checked = CheckTrajectory(trajectory);
    if (const auto* why = std::get_if<std::string>(&checked)) {
        ++refused_;
        Log("trajectory refused, nothing of it played: " + *why);
        return false;
    }
    if (waiting_.size() >= kMaxWaiting) {
        ++refused_;
        Log("trajectory refused, nothing of it played: " + std::to_string(kMaxWaiting) +
            " trajectories wait to be played already");
        return false;
    }
    waiting_.push_back(std::move(std::get<TrajectoryPlan>(checked)));
    ArmTimer();
    Poll();
    return true;
}

void TrajectoryBridge::Poll() {
    // Frame counts are whole vectors, so next_ lands exactly on the size after the last one. The
    // start angles are read only now, with the effector idle, so that the new motion begins where
    // the joints stand. Unlike the other two hooks, effectorIdle is called without a test and must
    // be set.
    if (next_ == frames_.size() && !waiting_.empty() && hooks_.effectorIdle()) {
        FrameAngles start{};
        for (std::size_t j = 0; j < kJoints; ++j) {
            start[j] = joints_[j].angle;
        }
        const TrajectoryPlan& plan = waiting_.front();
        frames_ = TrajectoryFrames(plan, start, framePeriodMs_, kFramesPerVector);
        commandedJoints_ = plan.joints;
        next_ = 0;
        waiting_.pop_front();
        Log("trajectory of " + std::to_string(plan.points.size()) + " points for " +
            std::to_string(plan.joints.size()) + " joints plays as " +
            std::to_string(frames_.size() / kFramesPerVector) + " command vectors");
    }
    SendNextVector();
}

// Drops queued trajectories and unsent frames, and makes later offers fail. Vectors already sent
// are not recalled, and the observer stays registered.
void TrajectoryBridge::Stop() {
    stopped_ = true;
    waiting_.clear();
    frames_.clear();
    next_ = 0;
    if (timer_) {
        kernel_.CancelTimer(*timer_);
        timer_.reset();
    }
}

// Gets ticks going before any trajectory is offered. Without work, they go on only while
// keepRunning says so.
void TrajectoryBridge::Start() {
    ArmTimer();
}

// timer_ holds a value exactly while a timer is armed, so repeated calls never add a second one.
void TrajectoryBridge::ArmTimer() {
    if (!timer_) {
        timer_ = kernel_.AddTimer(framePeriodMs_, [this] { Tick(); });
    }
}

// The hook runs before the check for work, so a trajectory it offers keeps the timer alive.
void TrajectoryBridge::Tick() {
    if (hooks_.tick) {
        hooks_.tick();
    }
    Poll();
    if (!Busy() && !(hooks_.keepRunning && hooks_.keepRunning())) {
        kernel_.CancelTimer(*timer_);  // nothing to do: let the run settle
        timer_.reset();
    }
}

void TrajectoryBridge::Receive(const Delivery& delivery) {
    if (delivery.selector == kControlSelector) {
        HandleControl(delivery);
    } else {
        HandleReady(delivery);
    }
}

void TrajectoryBridge::HandleControl(const Delivery& delivery) {
    const auto message = wire::Read<wire::ControlMessage>(delivery.bytes);
    int32_t status = kAccepted;
    if (message.type != wire::kTypeControlMessage) {
        Log("control entry: message of type " + std::to_string(message.type) + " refused");
        status = kRefused;
    } else if (message.command == wire::kAddObserver) {
        // Adding the same observer again is accepted and starts over: every buffer counts as free,
        // and a new ready report is needed before the next vector.
        if (observer_ && !(*observer_ == message.observerNotify)) {
            Log("a second observer refused: this subject serves one effector");
            status = kRefused;
        } else {
            observer_ = message.observerNotify;
            observerAsked_ = false;
            bufferBusy_.fill(false);
        }
    } else if (message.command == wire::kRemoveObserver) {
        // Removing an observer that is not registered changes nothing but is still answered as
        // accepted.
        if (observer_ && *observer_ == message.observerNotify) {
            observer_.reset();
            observerAsked_ = false;
            bufferBusy_.fill(false);
        }
    } else {
        Log("control command " + std::to_string(message.command) + " refused");
        status = kRefused;
    }
    if (delivery.expectsReply) {
        const wire::ControlReplyMessage reply{wire::kTypeControlReplyMessage, status, ReadyEntry(),
                                              wire::kLevelCurrent};
        kernel_.Reply(self_, &reply, sizeof reply);
    }
}

void TrajectoryBridge::HandleReady(const Delivery& delivery) {
    const auto report = wire::Read<wire::ReadyReport>(delivery.bytes);
    // The order matters: observer_ is tested before it is dereferenced, and count is bounded
    // before the size is computed from it and before it limits the token loop.
    if (report.type != wire::kTypeReadyReport || !observer_ ||
        !(report.observerNotify == *observer_) || delivery.from != observer_->objectId ||
        report.count < 0 || report.count > wire::kMaxReadyTokens ||
        delivery.size != wire::ReadyReportSize(report.count)) {
        Log("ready entry: message of type " + std::to_string(report.type) + " and " +
            std::to_string(delivery.size) + " bytes from object " + std::to_string(delivery.from) +
            " ignored");
        return;
    }
    for (int32_t i = 0; i < report.count; ++i) {
        // Tokens are buffer numbers plus one, so token 1 frees buffer 0; values outside the range
        // are skipped.
        const int32_t token = report.tokens[i];
        if (token >= 1 && token <= static_cast<int32_t>(kBuffers)) {
            bufferBusy_[static_cast<std::size_t>(token - 1)] = false;
        }
    }
    // Tokens are taken back from either kind of report, but any kind other than ready also
    // withdraws the request for a vector. Poll is used here so that a waiting trajectory can start
    // on this report.
    if (report.kind == wire::kKindReady) {
        observerAsked_ = true;
        Poll();
    } else {
        observerAsked_ = false;
    }
}

void TrajectoryBridge::SendNextVector() {
    if (!observer_ || !observerAsked_ || next_ >= frames_.size()) {
        return;
    }
    const auto free = std::find(bufferBusy_.begin(), bufferBusy_.end(), false);
    if (free == bufferBusy_.end()) {
        return;  // the effector still holds them all; its next report returns some
    }
    const auto buffer = static_cast<std::size_t>(free - bufferBusy_.begin());
    WriteVector(buffer);
    wire::NotifyBatch batch{};
    batch.type = wire::kTypeNotifyBatch;
    batch.subjectReady = ReadyEntry();
    batch.count = 1;
    batch.units = 1;
    // The token, then where the vector lies in the region: buffer 1 goes out as token 2 at offset
    // kVectorSize.
    batch.entries[0] = {static_cast<int32_t>(buffer + 1), region_,
                        static_cast<uint32_t>(buffer * kVectorSize),
                        static_cast<uint32_t>(kVectorSize)};
    // The buffer, the request and next_ change only after a successful send, so after a failure a
    // later Poll writes the same frames again.
    if (kernel_.Send(self_, observer_->objectId, static_cast<uint32_t>(observer_->selector), &batch,
                     wire::NotifyBatchSize(1)) != kKernelOk) {
        Log("a command vector could not be sent; sent again at the next ready report");
        return;
    }
    *free = true;
    // One report buys one vector; the next has to wait for another report.
    observerAsked_ = false;
    next_ += kFramesPerVector;
    ++vectorsSent_;
}

// Needs a free buffer and kFramesPerVector frames from next_ on, which holds because
// TrajectoryFrames fills whole vectors.
void TrajectoryBridge::WriteVector(std::size_t buffer) {
    const std::size_t offset = buffer * kVectorSize;
    uint8_t* record = base_ + offset;
    // Clears what an earlier vector left, which may have commanded more joints than this one.
    std::memset(record, 0, kVectorSize);
    fx::CommandVectorHeader header{};
    header.regionId = region_;
    // This offset counts from the start of the region, while the info and data offsets count from
    // the start of the record.
    header.recordOffset = static_cast<int32_t>(offset);
    header.regionSize = static_cast<int32_t>(kVectorSize);
    header.kind = kVectorKind;
    header.infoOffset = static_cast<int32_t>(kInfoOffset);
    header.infoSize = static_cast<int32_t>(fx::kInfoRecordSize);
    header.infoCount = static_cast<int32_t>(kJoints);
    // The info table has room for kJoints records; this count says how many of them are filled.
    header.dataInUse = static_cast<int32_t>(commandedJoints_.size());
    Put(record, header);
    for (std::size_t i = 0; i < commandedJoints_.size(); ++i) {
        const std::size_t joint = commandedJoints_[i];
        // Records and blocks are packed by position in the trajectory, not by joint index. If it
        // names joint 7 and then joint 2, joint 7 gets block 0 and joint 2 block 1, and
        // primitiveId tells them apart.
        const std::size_t block = kDataOffset + i * kBlockSize;
        fx::CommandInfo info{};
        info.type = fx::kJointAngleCommand;
        info.primitiveId = JointBank::PrimitiveIdOf(joint);
        info.frameCount = static_cast<int32_t>(kFramesPerVector);
        info.frameSize = static_cast<int32_t>(fx::kFrameSize);
        info.dataOffset = static_cast<int32_t>(block);
        info.dataSize = static_cast<int32_t>(kBlockSize);
        Put(record + kInfoOffset + i * fx::kInfoRecordSize, info);
        for (std::size_t k = 0; k < kFramesPerVector; ++k) {
            Put(record + block + k * fx::kFrameSize,
                fx::CommandFrame{frames_[next_ + k][joint], 0});
        }
    }
}

}  // namespace host::bridge
