#include "effector_service.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>

#include "kernel/kernel.h"

namespace host::effector {
namespace {

// Statuses in the reply to a ConnectRequest.
constexpr int32_t kAccepted = 0;
constexpr int32_t kNotDelivered = 2;  // the exchange with the subject did not happen
constexpr int32_t kRefused = 12;      // the request itself is not one the service takes

std::string EntryText(const wire::ServiceEntry& entry) {
    // Appended rather than `"(" + std::to_string(...)`, which GCC 12 at -O3 takes for an
    // overlapping copy (-Wrestrict).
    std::string text = "(";
    text.append(std::to_string(entry.objectId)).append(",").append(std::to_string(entry.selector));
    return text.append(")");
}

// Copies the angles of consecutive command frames, the first word of each, into `to`: four at a
// time, two 16-byte loads and a shuffle of their even words.
[[gnu::always_inline]] inline void CopyEachAngle(const uint8_t* from, std::span<int32_t> to) {
    using Words = int32_t __attribute__((vector_size(16)));
    constexpr std::size_t kWords = sizeof(Words) / sizeof(int32_t);
    const std::size_t whole = to.size() / kWords * kWords;
    static_assert(kMaxFramesPerTrack / kWords == 4, "the unroll below is a track's length");
#pragma GCC unroll 4
    for (std::size_t i = 0; i < whole; i += kWords) {
        Words low, high;
        std::memcpy(&low, from + i * kFrameSize, sizeof low);
        std::memcpy(&high, from + i * kFrameSize + sizeof low, sizeof high);
        const Words angles = __builtin_shufflevector(low, high, 0, 2, 4, 6);
        std::memcpy(&to[i], &angles, sizeof angles);
    }
    for (std::size_t i = whole; i < to.size(); ++i) {
        std::memcpy(&to[i], from + i * kFrameSize, sizeof(int32_t));
    }
}

// The same; a whole track, its length then known to the compiler, is copied by straight-line code.
[[gnu::always_inline]] inline void CopyAngles(const uint8_t* from, std::span<int32_t> to) {
    if (to.size() == kMaxFramesPerTrack) {
        CopyEachAngle(from, to.first(kMaxFramesPerTrack));
    } else {
        CopyEachAngle(from, to);
    }
}

// A notify batch's fields before its entries: the batch is read a part at a time, as a copy of
// the whole 224-byte record would cost every vector more than the one entry it nearly always has.
struct NotifyBatchHead {
    int32_t type;
    wire::ServiceEntry subjectReady;
    int16_t count;
    int16_t units;
};
static_assert(sizeof(NotifyBatchHead) == offsetof(wire::NotifyBatch, entries));
static_assert(offsetof(NotifyBatchHead, count) == offsetof(wire::NotifyBatch, count));
static_assert(offsetof(NotifyBatchHead, subjectReady) == offsetof(wire::NotifyBatch, subjectReady));

}  // namespace

EffectorService::EffectorService(Kernel& kernel, JointBank& joints, uint64_t framePeriodMs,
                                 std::size_t playedCapacity)
    : kernel_(kernel),
      joints_(joints),
      framePeriodMs_(std::max<uint64_t>(framePeriodMs, 1)),
      playedCapacity_(playedCapacity) {
    // The whole record up front: growing it by doubling would allocate while frames play. Pages
    // nothing is recorded in are never touched.
    played_.reserve(playedCapacity_);
}

EffectorService::~EffectorService() {
    if (timer_) {
        kernel_.CancelTimer(*timer_);
    }
    StopRetryTimer();
}

bool EffectorService::HasEntry(uint32_t selector) const {
    return selector == kConnectSelector || selector == kNotifySelector;
}

void EffectorService::Receive(const Delivery& delivery) {
    if (delivery.selector == kConnectSelector) {
        HandleConnectRequest(delivery);
    } else if (delivery.selector == kNotifySelector) {
        HandleNotify(delivery);
    }
}

void EffectorService::Log(const std::string& line) const {
    if (std::ostream* log = kernel_.Log()) {
        *log << "effector: " << line << '\n';
    }
}

// --- Connection ----------------------------------------------------------------------------------

void EffectorService::HandleConnectRequest(const Delivery& delivery) {
    const auto request = wire::Read<wire::ConnectRequest>(delivery.bytes);
    if (request.type != wire::kTypeConnectRequest ||
        delivery.size < offsetof(wire::ConnectRequest, name)) {
        // Not a connect request: nothing to answer.
        Log("connect entry: message of type " + std::to_string(request.type) + " and " +
            std::to_string(delivery.size) + " bytes ignored");
        return;
    }
    int32_t status = kAccepted;
    if (delivery.from != kernel_.IdOf(kServiceManagerName)) {
        Log("connect request from object " + std::to_string(delivery.from) +
            " refused: only the service manager connects this observer");
        status = kRefused;
    } else if (request.command == wire::kConnect) {
        status = Connect(request);
    } else if (request.command == wire::kDisconnect) {
        status = Disconnect(request);
    }
    const wire::ReplyRecord reply{wire::kTypeReplyTag, status};
    if (delivery.expectsReply) {
        kernel_.Reply(self_, &reply, sizeof reply);
    }
    if (status == kAccepted && request.command == wire::kConnect) {
        RequestMoreIfLow();
    }
}

int32_t EffectorService::Exchange(const wire::ServiceEntry& control, int32_t command,
                                  const char (&name)[wire::kNameField],
                                  wire::ControlReplyMessage* reply) {
    wire::ControlMessage message{};
    message.type = wire::kTypeControlMessage;
    message.command = command;
    message.observerNotify = NotifyEntry();
    message.skip = 0;
    message.minUnits = 1;
    message.maxUnits = 1;
    // The request's name field holds at most 127 characters and a terminator; nothing else passes.
    if (!wire::CopyName(message.name, name)) {
        Log("connect request whose name has no terminator in its field refused");
        return kRefused;
    }
    *reply = wire::ControlReplyMessage{wire::kTypeControlReplyMessage, 1, {-1, -1}, 0};
    ReplyHandle handle{{-1, 0}};
    int32_t result =
        kernel_.SendForReply(self_, control.objectId, static_cast<uint32_t>(control.selector),
                             &message, sizeof message, &handle);
    if (result == kKernelOk) {
        result = kernel_.WaitForReply(self_, handle, reply, sizeof *reply, nullptr);
    }
    if (result != kKernelOk) {
        Log("control message " + std::to_string(command) + " to " + EntryText(control) +
            " not answered: kernel status " + std::to_string(result));
        return kNotDelivered;
    }
    return reply->status;
}

int32_t EffectorService::Connect(const wire::ConnectRequest& request) {
    if (SubjectOf(request.subjectControl) != nullptr) {
        Log("connect to " + EntryText(request.subjectControl) + " refused: already connected to " +
            EntryText(request.subjectControl));
        return kRefused;
    }
    if (subjects_.size() == kMaxSubjects) {
        Log("connect to " + EntryText(request.subjectControl) +
            " refused: " + std::to_string(kMaxSubjects) + " subjects are connected already");
        return kRefused;
    }
    wire::ControlReplyMessage reply{};
    const int32_t status =
        Exchange(request.subjectControl, wire::kAddObserver, request.name, &reply);
    if (status != kAccepted) {
        Log("subject " + EntryText(request.subjectControl) + " refused the observer: status " +
            std::to_string(status));
        return status;
    }
    if (reply.level == -1) {
        Log("subject " + EntryText(request.subjectControl) +
            " speaks only the old protocol level, which this observer does not serve");
        return kRefused;
    }
    subjects_.push_back({request.subjectControl, reply.subjectReady, false, {}});
    retries_ = 0;
    unopenedLogged_ = false;
    return kAccepted;
}

int32_t EffectorService::Disconnect(const wire::ConnectRequest& request) {
    if (SubjectOf(request.subjectControl) == nullptr) {
        return kAccepted;  // not connected to that subject: nothing to take down
    }
    wire::ControlReplyMessage reply{};
    const int32_t status =
        Exchange(request.subjectControl, wire::kRemoveObserver, request.name, &reply);
    // The subject is forgotten whatever it answered; its regions went with its records.
    std::erase_if(subjects_, [&](const Subject& subject) {
        return subject.control == request.subjectControl;
    });
    if (subjects_.empty()) {
        StopRetryTimer();
    }
    return status;
}

EffectorService::Subject* EffectorService::SubjectOf(const wire::ServiceEntry& control) {
    const auto found = std::find_if(subjects_.begin(), subjects_.end(),
                                    [&](const Subject& s) { return s.control == control; });
    return found == subjects_.end() ? nullptr : &*found;
}

// --- Command vectors -----------------------------------------------------------------------------

void EffectorService::HandleNotify(const Delivery& delivery) {
    const auto batch = wire::Read<NotifyBatchHead>(delivery.bytes);
    if (batch.type != wire::kTypeNotifyBatch) {
        Log("notify entry: message of type " + std::to_string(batch.type) + " ignored");
        return;
    }
    const auto from = std::find_if(subjects_.begin(), subjects_.end(), [&](const Subject& s) {
        return delivery.from == s.ready.objectId && batch.subjectReady == s.ready;
    });
    if (from == subjects_.end()) {
        Log("notify from " + EntryText(batch.subjectReady) + " (object " +
            std::to_string(delivery.from) + ") ignored: not the connected subject");
        return;
    }
    // A batch is exactly its entries: bytes beyond them mean the count is not the sender's.
    if (batch.count < 1 || batch.count > wire::kMaxNotifyEntries ||
        delivery.size != wire::NotifyBatchSize(batch.count)) {
        Log("notify with " + std::to_string(batch.count) + " entries in " +
            std::to_string(delivery.size) + " bytes ignored");
        return;
    }
    if (halted_) {
        return;  // nothing more plays; the subject keeps its regions
    }
    from->requestOutstanding =
        false;  // a subject answers each ready report with one notify at most
    retries_ = 0;
    motionPlaying_ = !stopping_;
    StopRetryTimer();
    for (int32_t i = 0; i < batch.count; ++i) {
        // Inside the message: its size was found to be exactly its entries.
        const auto entry = wire::Read<wire::NotifyBatchEntry>(delivery.bytes.subspan(
            offsetof(wire::NotifyBatch, entries) + sizeof(wire::NotifyBatchEntry) * i));
        if (!stopping_) {  // a vector already on its way when the run was stopped is not played
            TakeVector(entry);
        }
        from->doneTokens.push_back(entry.token);
    }
    RequestMoreIfLow();
    if (!queue_.Empty() && !timer_) {
        timer_ = kernel_.AddTimer(framePeriodMs_, [this] { PlayFrame(); });
    }
}

void EffectorService::TakeVector(const wire::NotifyBatchEntry& entry) {
    void* base = nullptr;
    std::size_t regionSize = 0;
    if (const int32_t status =
            kernel_.AttachMemoryRegion(self_, entry.regionId, &base, &regionSize)) {
        Log("region " + std::to_string(entry.regionId) + " cannot be mapped (kernel status " +
            std::to_string(status) + "); its vector is skipped");
        return;
    }
    if (uint64_t{entry.dataOffset} + entry.dataSize > regionSize) {
        Log("vector at offset " + std::to_string(entry.dataOffset) + " size " +
            std::to_string(entry.dataSize) + " lies outside region " +
            std::to_string(entry.regionId) + " of " + std::to_string(regionSize) +
            " bytes; skipped");
    } else {
        QueueVector({static_cast<const uint8_t*>(base) + entry.dataOffset, entry.dataSize},
                    entry.regionId, entry.dataOffset);
    }
    kernel_.DetachMemoryRegion(self_, entry.regionId);
}

void EffectorService::QueueVector(std::span<const uint8_t> record, int32_t regionId,
                                  uint32_t recordOffset) {
    // Each track's angles are copied into the ring's spare slots as soon as the track is checked,
    // in one pass over the record; they become frames only once the whole record is taken and
    // has room, so a record refused at a later track leaves the queue as it was.
    const auto spares = queue_.Spares();
    // Joint 0's first spare slot; each joint's slots lie kStride further than the one before.
    int32_t* const spare0 = queue_.AnglesOf(0) + spares.slot;
    constexpr std::size_t kStride = decltype(queue_)::kSlots;
    // endsAfter[n]: the joints of the tracks played that are n frames long.
    std::array<uint16_t, kMaxFramesPerTrack + 1> endsAfter{};
    std::size_t unplayed = 0;
    // Tracks in order, so a later track for the same joint wins, as it always has.
    const auto take = [&](const JointTrack& track, auto wraps) {
        // JointBank::IndexOfPrimitive, in unsigned arithmetic: below the first id wraps high.
        const uint32_t joint = static_cast<uint32_t>(track.primitiveId) -
                               static_cast<uint32_t>(JointBank::kFirstPrimitiveId);
        if (joint >= JointBank::kJointCount) [[unlikely]] {
            unplayed_[unplayed++] = track.primitiveId;  // logged if the vector is taken
            return;
        }
        const auto count = static_cast<std::size_t>(track.frameCount);
        int32_t* const angles = spare0 + joint * kStride;
        if (!wraps || count <= spares.beforeEnd) [[likely]] {
            CopyAngles(track.frames, {angles, count});
        } else {  // the rest from the ring's start
            CopyAngles(track.frames, {angles, spares.beforeEnd});
            CopyAngles(track.frames + spares.beforeEnd * kFrameSize,
                       {angles - spares.slot, count - spares.beforeEnd});
        }
        endsAfter[count] |= static_cast<uint16_t>(1U << joint);
    };
    // Nearly always every spare slot lies before the ring's end: no track then asks whether it
    // wraps.
    const ReadResult read =
        spares.beforeEnd == kMaxFramesPerTrack
            ? ReadCommandVector(record, regionId, recordOffset,
                                [&](const JointTrack& track) { take(track, std::false_type{}); })
            : ReadCommandVector(record, regionId, recordOffset,
                                [&](const JointTrack& track) { take(track, std::true_type{}); });
    if (!read.ok) {
        Log("vector in region " + std::to_string(regionId) + " skipped: " + read.error);
        return;
    }
    const auto frames = static_cast<std::size_t>(read.frameCount);
    if (frames > queue_.Room()) {
        Log("a vector of " + std::to_string(frames) + " frames skipped: " +
            std::to_string(queue_.Size()) + " frames wait to be played already");
        return;
    }
    const uint32_t index = vectorsReceived_++;
    for (std::size_t t = 0; t < unplayed; ++t) {
        LogUnplayedTrack(unplayed_[t], index);
    }
    // Frame k commands the joints of every track longer than k: from the last frame back, each
    // adds those whose tracks end right after it.
    // Each run of slots in one go, no wrap worked out per frame: frames [first, last) lie from
    // `run` on. Those past the ring's end first, as they are the later ones.
    uint16_t commanded = 0;
    const auto mark = [&](QueuedFrame* run, std::size_t first, std::size_t last) {
        for (std::size_t k = last; k-- > first;) {
            commanded |= endsAfter[k + 1];
            run[k - first] = {index, static_cast<uint16_t>(k), commanded};
        }
    };
    const std::size_t beforeEnd = std::min(frames, spares.beforeEnd);
    mark(&queue_.FrameAt(0), beforeEnd, frames);
    mark(&queue_.FrameAt(spares.slot), 0, beforeEnd);
    queue_.Grow(frames);
}

void EffectorService::LogUnplayedTrack(int32_t primitiveId, uint32_t index) {
    if (primitiveId == kUnopenedPrimitive) {
        // A joint the object could not open: expected to recur in every vector of the motion.
        if (!unopenedLogged_) {
            Log("vector " + std::to_string(index) +
                " commands primitive -1 (a joint that did not open); such tracks are not played "
                "in this motion");
            unopenedLogged_ = true;
        }
        return;
    }
    Log("vector " + std::to_string(index) + " commands unknown primitive " +
        std::to_string(primitiveId) + "; that track is not played");
}

void EffectorService::SendReadyReport(Subject& subject) {
    wire::ReadyReport report{};
    report.type = wire::kTypeReadyReport;
    report.kind = wire::kKindReady;
    report.observerNotify = NotifyEntry();
    std::vector<int32_t>& done = subject.doneTokens;
    const std::size_t count = std::min<std::size_t>(done.size(), wire::kMaxReadyTokens);
    report.count = static_cast<int32_t>(count);
    std::copy_n(done.begin(), count, report.tokens);
    const int32_t status =
        kernel_.Send(self_, subject.ready.objectId, static_cast<uint32_t>(subject.ready.selector),
                     &report, wire::ReadyReportSize(report.count));
    if (status != kKernelOk) {
        // Kept for the next report; the subject still holds those regions for us.
        Log("ready report to " + EntryText(subject.ready) + " not sent: kernel status " +
            std::to_string(status));
        if (!retryTimer_) {
            RestartRetryTimer();  // with nothing left to play, no frame tick would try again
        }
        return;
    }
    done.erase(done.begin(), done.begin() + static_cast<std::ptrdiff_t>(count));
    subject.requestOutstanding = true;
    if (motionPlaying_ && repeatReadyReports_) {
        RestartRetryTimer();
    }
}

void EffectorService::MotionStarted(uint32_t expectedVectors) {
    motionFirstVector_ = vectorsReceived_;
    motionVectors_ = expectedVectors;
    stopping_ = false;
    motionPlaying_ = true;
    retries_ = 0;
    const bool outstanding = std::any_of(subjects_.begin(), subjects_.end(),
                                         [](const Subject& s) { return s.requestOutstanding; });
    if (outstanding && queue_.Size() < kLowWaterFrames) {
        RestartRetryTimer();  // the report that is out may find the start unable to send
    }
}

void EffectorService::DropQueue() {
    stopping_ = true;
    queue_.Clear();
    if (timer_) {
        kernel_.CancelTimer(*timer_);
        timer_.reset();
    }
    StopRetryTimer();
    motionPlaying_ = false;
}

void EffectorService::RestartRetryTimer() {
    StopRetryTimer();
    retryTimer_ = kernel_.AddTimer(kRetryPeriodFrames * framePeriodMs_, [this] { RetryTick(); });
}

void EffectorService::StopRetryTimer() {
    if (retryTimer_) {
        kernel_.CancelTimer(*retryTimer_);
        retryTimer_.reset();
    }
}

void EffectorService::RetryTick() {
    if (subjects_.empty() || queue_.Size() >= kLowWaterFrames) {
        StopRetryTimer();
        return;
    }
    // After a motion's last vector the subject has nothing more to send: waiting is no fault.
    const bool motionOver =
        motionVectors_ != 0 && vectorsReceived_ - motionFirstVector_ >= motionVectors_;
    if (retries_ == kMaxRetries) {
        if (motionOver) {
            Log("the motion's " + std::to_string(motionVectors_) +
                " command vectors have all played; " + EntryText(subjects_.front().ready) +
                " has nothing more to send, as expected (ready report repeated " +
                std::to_string(kMaxRetries) + " times)");
        } else {
            Log("no command vector from " + EntryText(subjects_.front().ready) + " after " +
                std::to_string(kMaxRetries) +
                " repeated ready reports; stops asking until it sends one");
        }
        StopRetryTimer();
        motionPlaying_ = false;
        unopenedLogged_ = false;
        return;
    }
    ++retries_;
    ++retriesTotal_;
    if (!motionOver) {
        const std::string waited = std::to_string(kRetryPeriodFrames * framePeriodMs_) + " ms";
        Log("no command vector from " + EntryText(subjects_.front().ready) + " for " + waited +
            "; ready report sent again (" + std::to_string(retries_) + " of " +
            std::to_string(kMaxRetries) + ")");
    }
    for (Subject& subject : subjects_) {
        subject.requestOutstanding = false;
    }
    RequestMoreIfLow();
}

void EffectorService::PlayFrame() {
    if (queue_.Empty() || halted_) {
        return;
    }
    // Written straight into the record while it has room and is kept here; into a frame of its
    // own otherwise.
    PlayedFrame unrecorded;
    const bool recorded = framesPlayed_ < playedCapacity_;
    PlayedFrame& played = recorded && !recordSink_ ? played_.emplace_back() : unrecorded;
    const QueuedFrame& next = queue_.Front();
    played.frame = framesPlayed_++;
    played.timeMs = kernel_.NowMs();
    lastFrameMs_ = played.timeMs;
    played.vector = next.vector;
    played.sub = next.sub;
    if (body_ != nullptr) {
        PlayOnBody(next, played);
    } else {
        // Unrolled: each joint's places are then fixed offsets, not worked out joint by joint.
#pragma GCC unroll 12
        for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
            Joint& joint = joints_[j];
            // An ideal position servo: on, the joint is where it was commanded; off, it does not
            // move.
            if (next.Commands(j)) {
                const int32_t angle = queue_.FrontAngle(j);
                lastCommanded_[j] = angle;
                if (joint.servoOn) {
                    joint.angle = angle;
                }
                played.angles[j] = angle;
            } else {
                played.angles[j] = joint.angle;
            }
        }
    }
    if (recorded && recordSink_) {
        recordSink_(played);
    }
    if (halted_) {
        return;  // the frame the body stopped in is recorded, not played
    }
    queue_.PopFront();
    if (played.frame == playedCapacity_) {
        // Once, at the first frame that does not fit.
        Log("the record of played frames is full at " + std::to_string(playedCapacity_) +
            " frames; frame " + std::to_string(played.frame) +
            " and later ones are played but not recorded");
    }
    if (queue_.Empty() && timer_) {
        kernel_.CancelTimer(*timer_);  // nothing to play: let the kernel go idle
        timer_.reset();
    }
    RequestMoreIfLow();
    if (onFramePlayed_) {
        onFramePlayed_(played);
    }
}

void EffectorService::PlayOnBody(const QueuedFrame& next, PlayedFrame& played) {
    JointTargets targets;
    for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
        if (next.Commands(j)) {
            const int32_t angle = queue_.FrontAngle(j);
            lastCommanded_[j] = angle;
            if (joints_[j].servoOn) {
                targets[j] = static_cast<double>(angle) / 1e6;
            }
            played.angles[j] = angle;
        } else {
            played.angles[j] = joints_[j].angle;
        }
    }
    if (!body_->PlayFrame(played.frame, played.timeMs, targets, joints_)) {
        Halt();
    }
}

void EffectorService::Halt() {
    halted_ = true;
    Log("the body cannot go on; " + std::to_string(queue_.Size()) +
        " queued frames are dropped and no more vectors are taken");
    while (!queue_.Empty()) {
        queue_.PopFront();
    }
    if (timer_) {
        kernel_.CancelTimer(*timer_);
        timer_.reset();
    }
    StopRetryTimer();
}

}  // namespace host::effector
