#include "stance_drill.h"

#include <cstring>

#include "angle_encoding.h"
#include "comm/vobserver.h"
#include "comm/vsubject.h"
#include "platform/system_log.h"
#include "platform/velor.h"
#include "shm/rc_region.h"

namespace {

constexpr int32_t kRecordDataInUse = stance::kJointCount;

// The frames of one joint's step from `start` to `end` degrees into its data block.
void WriteFrames(unsigned char* block, double start, double end) {
    // Every operation from frame number to micro-radians is monotonic, so the frames' angles run
    // steadily from the first frame's to the last's: when both ends convert to int32, every frame
    // does, and the loop converts without a check (NaN or infinity at either end fails it).
    constexpr int32_t kLast = stance::kFramesPerStep - 1;
    if (stance::FitsInt32(stance::MicroRadiansOf(stance::FrameDegrees(start, end, 0))) &&
        stance::FitsInt32(stance::MicroRadiansOf(stance::FrameDegrees(start, end, kLast)))) {
        for (int32_t i = 0; i < stance::kFramesPerStep; ++i) {
            const auto value =
                static_cast<int32_t>(stance::MicroRadiansOf(stance::FrameDegrees(start, end, i)));
            std::memcpy(block + i * sizeof(VCommandFrame), &value, sizeof value);
        }
        return;
    }
    for (int32_t i = 0; i < stance::kFramesPerStep; ++i) {
        const int32_t value = stance::EncodeFrameAngle(stance::FrameDegrees(start, end, i));
        std::memcpy(block + i * sizeof(VCommandFrame), &value, sizeof value);
    }
}

}  // namespace

StanceDrill::StanceDrill() {
    for (int32_t& id : primitiveIds_) {
        id = -1;
    }
}

StanceDrill::~StanceDrill() {
    // The ends first: their queues and records hold references to the buffers.
    delete observers_[0];
    delete subjects_[0];
    for (RCRegion*& buffer : buffers_) {
        if (buffer != nullptr) {
            buffer->Release();
            buffer = nullptr;
        }
    }
}

VStatus StanceDrill::DoInit(const LifecycleEvent&) {
    if (subjects_[0] != nullptr) {
        // Everything is built once; a second initialise would orphan it.
        SystemLog(1, "%s : %s %d", "StanceDrill::DoInit()", "already initialised", 0);
        return kVStatusOK;
    }
    subjects_[0] = new VSubject();
    observers_[0] = new VObserver();
    const int32_t self = static_cast<int32_t>(ObjectId());
    VObject::RegisterServiceEntry({self, kSubjectControlSelector}, kSubjectService);
    VObject::RegisterServiceEntry({self, kObserverConnectSelector}, kObserverService);
    subjects_[0]->SetReadyEntry({self, kSubjectReadySelector});
    observers_[0]->SetNotify({self, kObserverNotifySelector});
    OpenPrimitives();
    NewCommandVectorData();
    return kVStatusOK;
}

VStatus StanceDrill::DoStart(const LifecycleEvent&) {
    StartSequence();
    return kVStatusOK;
}

VStatus StanceDrill::DoStop(const LifecycleEvent&) {
    StopSequence();
    return kVStatusOK;
}

VStatus StanceDrill::DoDestroy(const LifecycleEvent&) {
    return kVStatusOK;
}

void StanceDrill::OpenPrimitives() {
    for (int32_t j = 0; j < stance::kJointCount; ++j) {
        const VStatus status = VELOR::OpenPrimitive(stance::kJointLocators[j], &primitiveIds_[j]);
        if (status != kVStatusOK) {
            SystemLog(1, "%s : %s %d", "StanceDrill::DoInit()", "VELOR::OpenPrimitive() FAILED",
                      status);
        }
    }
}

void StanceDrill::NewCommandVectorData() {
    for (RCRegion*& buffer : buffers_) {
        int32_t regionId = -1;
        VCommandVectorData* record = nullptr;
        const VStatus status = VELOR::NewCommandVectorData(stance::kJointCount, &regionId, &record);
        if (status != kVStatusOK || record == nullptr) {
            // No record to describe: the buffer stays absent and is never written.
            SystemLog(1, "%s : %s %d", "StanceDrill::NewCommandVectorData()",
                      "VELOR::NewCommandVectorData() FAILED", status);
            continue;
        }
        VCommandVectorHeader& header = record->header;
        buffer = new RCRegion(header.regionId, static_cast<uint32_t>(header.recordOffset), record,
                              static_cast<uint32_t>(header.regionSize));
        header.dataInUse = kRecordDataInUse;
        for (int32_t j = 0; j < stance::kJointCount; ++j) {
            VCommandInfo* info = record->GetInfo(j);
            info->type = VCommandVectorData::kCommandJointAngles;
            info->primitiveId = primitiveIds_[j];
            info->frameCount = stance::kFramesPerStep;
        }
    }
}

RCRegion* StanceDrill::FindFreeBuffer() const {
    for (RCRegion* buffer : buffers_) {
        if (buffer != nullptr && buffer->RefCount() == 1) {
            return buffer;
        }
    }
    return nullptr;
}

void StanceDrill::WriteJointFrames(RCRegion* buffer, const double (&start)[stance::kJointCount],
                                   const double (&end)[stance::kJointCount]) {
    auto* record = static_cast<VCommandVectorData*>(buffer->DataAddress());
    auto* bytes = static_cast<unsigned char*>(buffer->DataAddress());
    const int64_t size = buffer->DataSize();
    // Looked up before the frames are written, so that no call interrupts their loops.
    VCommandInfo* infos[stance::kJointCount];
    for (int32_t joint = 0; joint < stance::kJointCount; ++joint) {
        infos[joint] = record->GetInfo(joint);
    }
    for (int32_t joint = 0; joint < stance::kJointCount; ++joint) {
        VCommandInfo* info = infos[joint];
        if (info == nullptr) {
            continue;
        }
        info->type = VCommandVectorData::kCommandJointAngles;
        info->primitiveId = primitiveIds_[joint];
        info->frameCount = stance::kFramesPerStep;
        // The block's offset is read back from shared memory: it must still lie inside the buffer.
        const int64_t offset = info->dataOffset;
        constexpr int64_t kBlockBytes = stance::kFramesPerStep * sizeof(VCommandFrame);
        if (offset < 0 || offset + kBlockBytes > size) {
            SystemLog(1, "%s : %s %d", "StanceDrill::WriteJointFrames()",
                      "data block outside the buffer", joint);
            continue;
        }
        WriteFrames(bytes + offset, start[joint], end[joint]);
    }
}
