#include "stance_drill.h"

#include <algorithm>

#include "comm/vobserver.h"
#include "comm/vsubject.h"
#include "platform/system_log.h"
#include "platform/velor.h"
#include "shm/rc_region.h"
#include "step_frames.h"

namespace {

constexpr int32_t kRecordDataInUse = stance::kJointCount;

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
    constexpr uint64_t kBlockBytes = stance::kFramesPerStep * sizeof(VCommandFrame);
    // How many offsets a whole block may start at: a block at offset o fits when o < room, which a
    // negative offset, read as unsigned, never is.
    const uint64_t size = buffer->DataSize();
    const uint64_t room = size >= kBlockBytes ? size - kBlockBytes + 1 : 0;
    // Read once: the info records lie behind the header, so writing them cannot change it. A joint
    // beyond the record's info records has neither info nor block.
    const int32_t joints = std::clamp(record->header.infoCount, 0, stance::kJointCount);
    VCommandInfo* infos = record->Infos();
    // Each joint's info record is written and its block checked as the frame loop comes to it; a
    // refused block is logged once the frames are written, so that no call interrupts the loop.
    uint32_t refused = 0;  // bit j: joint j's block lies outside the buffer
    stance::WriteStepFrames(
        [&](int32_t joint) -> unsigned char* {
            if (joint >= joints) {
                return nullptr;
            }
            VCommandInfo& info = infos[joint];
            info.type = VCommandVectorData::kCommandJointAngles;
            info.primitiveId = primitiveIds_[joint];
            info.frameCount = stance::kFramesPerStep;
            // The block's offset is read back from shared memory: it must still lie inside the
            // buffer.
            const int64_t offset = info.dataOffset;
            if (static_cast<uint64_t>(offset) < room) {
                return bytes + offset;
            }
            refused |= 1u << joint;
            return nullptr;
        },
        start, end);
    if (refused != 0) {
        LogRefusedBlocks(refused);
    }
}

void StanceDrill::LogRefusedBlocks(uint32_t refused) {
    for (int32_t joint = 0; joint < stance::kJointCount; ++joint) {
        if ((refused >> joint) & 1u) {
            SystemLog(1, "%s : %s %d", "StanceDrill::WriteJointFrames()",
                      "data block outside the buffer", joint);
        }
    }
}
