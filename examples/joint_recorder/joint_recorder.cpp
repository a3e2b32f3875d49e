#include "joint_recorder.h"

#include <fcntl.h>

#include "comm/vobserver.h"
#include "platform/system_log.h"
#include "rtsupport/system_calls.h"
#include "shm/rc_region.h"
#include "vector_summary.h"

JointRecorder::~JointRecorder() {
    CloseFile();
    delete observer_;
}

// [register-service]
VStatus JointRecorder::DoInit(const LifecycleEvent&) {
    if (observer_ != nullptr) {
        return kVStatusOK;
    }
    observer_ = new VObserver();
    const auto self = static_cast<int32_t>(ObjectId());
    observer_->SetNotify({self, kNotifySelector});
    return VObject::RegisterServiceEntry({self, kConnectSelector}, kServiceName);
}
// [register-service]

// [files]
VStatus JointRecorder::DoStart(const LifecycleEvent&) {
    if (file_ >= 0) {
        return kVStatusOK;
    }
    const int flags = O_WRONLY | O_CREAT | (truncated_ ? O_APPEND : O_TRUNC);
    file_ = rtsupport::open(kFileName, flags, 0644);
    if (file_ < 0) {
        SystemLog(1, "%s : %s %d", "JointRecorder::DoStart()", "open FAILED", file_);
        return kVStatusOK;
    }
    if (!truncated_) {
        char header[kSummaryLineSize];
        rtsupport::write(file_, header, static_cast<int>(SummaryHeader(header)));
        truncated_ = true;
    }
    // Ready again now that the file is open: a subject that started with several ready
    // observers waits for the next report before its first vector.
    if (observer_ != nullptr) {
        observer_->SendReadyToAll(KindReady);
    }
    return kVStatusOK;
}

VStatus JointRecorder::DoStop(const LifecycleEvent&) {
    CloseFile();
    return kVStatusOK;
}

void JointRecorder::CloseFile() {
    if (file_ >= 0) {
        rtsupport::close(file_);
        file_ = -1;
    }
}
// [files]

// [observe]
void JointRecorder::Connect(const void* message) {
    if (observer_ == nullptr) {
        return;
    }
    const int before = observer_->SubjectCount();
    observer_->ConnectHandler(static_cast<const ConnectRequest*>(message), kVStatusOK);
    // Ready at once: nothing here has to be prepared before the first vector.
    if (observer_->SubjectCount() > before) {
        observer_->SendReadyToAll(KindReady);
    }
}
// [observe]

// [read-data]
void JointRecorder::Notify(const void* message) {
    if (observer_ == nullptr) {
        return;
    }
    ReceivedNotification received;
    if (observer_->NotifyHandler(message, &received) != kVStatusOK) {
        return;
    }
    for (int i = 0; i < received.count; ++i) {
        // The vector is read where the subject wrote it: no copy crosses the kernel.
        if (const RCRegion* region = received.RegionAt(i)) {
            Record(region->DataAddress(), region->DataSize());
        }
    }
    // Giving the regions back: the ready report carries their tokens to the subject.
    observer_->SendReadyToAll(KindReady);
}
// [read-data]

// [logging]
void JointRecorder::Record(const void* data, uint32_t size) {
    char line[kSummaryLineSize];
    const std::size_t length = SummarizeVector(vectors_, data, size, line);
    if (length == 0) {
        SystemLog(1, "%s : %s %d", "JointRecorder::Record()", "not a command vector", vectors_);
        return;
    }
    ++vectors_;
    if (file_ >= 0 && rtsupport::write(file_, line, static_cast<int>(length)) < 0) {
        SystemLog(1, "%s : %s %d", "JointRecorder::Record()", "write FAILED", vectors_);
    }
}
// [logging]
