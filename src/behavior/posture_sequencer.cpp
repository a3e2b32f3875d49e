// The posture sequencer of StanceDrill: one vector holding the current posture, 24 steps to
// posture A, 24 steps to posture B, then rest.
#include "angle_encoding.h"
#include "comm/vobserver.h"
#include "comm/vsubject.h"
#include "platform/system_log.h"
#include "platform/velor.h"
#include "ready_event.h"
#include "shm/rc_region.h"
#include "stance_drill.h"

using namespace stance;

// One move's record: program-wide, not a member of the object.
struct PostureMove {
    int32_t counter;                // -1 before the move's first step, then the steps made
    double current[kJointCount];    // degrees: where the last step ended
    double increment[kJointCount];  // degrees per step
};

namespace {

// The two moves are program-wide and outlive a stop, so a start after a stop in the middle of
// move A resumes it. Once move A is complete they are reset at the next start, so a new run
// begins afresh from the joints' current readings instead of driving past its postures.
constinit PostureMove moveA{-1, {}, {}};
constinit PostureMove moveB{-1, {}, {}};

}  // namespace

void LoadPostureMoves() {
    moveA = PostureMove{-1, {}, {}};
    moveB = PostureMove{-1, {}, {}};
}

void StanceDrill::StartSequence() {
    if (subjects_[0] == nullptr) {
        SystemLog(1, "%s : %s %d", "StanceDrill::DoStart()", "not initialised", state_);
        return;
    }
    if (moveA.counter >= kStepsPerMove) {
        moveA.counter = -1;
        moveB.counter = -1;
    }
    if (subjects_[0]->ReadyObserverCount() == 1) {
        state_ = SendCurrentPosture() == 1 ? StateStartMoveA : StateSendCurrent;
    } else {
        state_ = StateSendCurrent;
    }
    observers_[0]->SendReadyToAll(KindReady);
}

void StanceDrill::StopSequence() {
    state_ = StateIdle;
    if (subjects_[0] == nullptr) {
        return;
    }
    subjects_[0]->DiscardQueue();
    observers_[0]->SendReadyToAll(KindNotReady);
}

void StanceDrill::Ready(const ReadyEvent&) {
    if (subjects_[0] == nullptr) {
        return;
    }
    switch (state_) {
        case StateSendCurrent:
            if (SendCurrentPosture() == 1) {
                state_ = StateStartMoveA;
            }
            break;
        case StateStartMoveA:
            SetServoParameters();
            StepTowardA();
            state_ = StateMoveA;
            break;
        case StateMoveA:
            if (StepTowardA() == 1) {
                state_ = StateMoveB;
            }
            break;
        case StateMoveB:
            if (StepTowardB() == 1) {
                state_ = StateIdle;
            }
            break;
        default:
            break;
    }
}

bool StanceDrill::IsOpen(int32_t joint) const {
    return primitiveIds_[joint] != kUnopenedPrimitive;
}

bool StanceDrill::ReadJointDegrees(double (&degrees)[kJointCount],
                                   const std::array<double, kJointCount>& unopened) {
    for (int32_t j = 0; j < kJointCount; ++j) {
        if (!IsOpen(j)) {
            // Nothing to read: the joint holds still at its target and the others move on.
            degrees[j] = unopened[j];
            continue;
        }
        VJointValue reading{};
        const VStatus status = VELOR::ReadJointValue(primitiveIds_[j], &reading);
        if (status != kVStatusOK) {
            // No angle is made up from a failed reading: the step waits for a good one.
            SystemLog(1, "%s : %s %d", "StanceDrill::Ready()", "VELOR::ReadJointValue() FAILED",
                      status);
            return false;
        }
        degrees[j] = DegreesOfReading(reading.value);
    }
    return true;
}

void StanceDrill::LogNoFreeBuffer() {
    SystemLog(1, "%s : %s %d", "StanceDrill::Ready()", "no free command vector buffer", state_);
}

int32_t StanceDrill::SendCurrentPosture() {
    // Buffer 0, or buffer 1 when buffer 0 could not be made: one buffer carries the whole motion.
    RCRegion* buffer = buffers_[0] != nullptr ? buffers_[0] : buffers_[1];
    if (buffer == nullptr || buffer->RefCount() != 1) {
        LogNoFreeBuffer();
        return 0;
    }
    double degrees[kJointCount];
    if (!ReadJointDegrees(degrees, kPostureA)) {
        return 0;
    }
    for (int32_t j = 0; j < kJointCount; ++j) {
        WriteJointFrames(buffer, j, degrees[j], degrees[j]);
    }
    subjects_[0]->SetData(buffer);
    subjects_[0]->CommitUnit();
    return 1;
}

void StanceDrill::WriteStep(PostureMove& move, RCRegion* buffer) {
    for (int32_t j = 0; j < kJointCount; ++j) {
        const double end = move.current[j] + move.increment[j];
        WriteJointFrames(buffer, j, move.current[j], end);
        move.current[j] = end;
    }
    subjects_[0]->SetData(buffer);
    ++move.counter;
}

bool StanceDrill::TakeStep(PostureMove& move) {
    RCRegion* buffer = FindFreeBuffer();
    if (buffer == nullptr) {
        LogNoFreeBuffer();
        return false;
    }
    WriteStep(move, buffer);
    subjects_[0]->CommitUnit();
    return true;
}

int32_t StanceDrill::StepTowardA() {
    if (moveA.counter == -1) {
        double readings[kJointCount];
        if (!ReadJointDegrees(readings, kPostureA)) {
            return 0;
        }
        RCRegion* first = FindFreeBuffer();
        if (first == nullptr) {
            LogNoFreeBuffer();
            return 0;
        }
        for (int32_t j = 0; j < kJointCount; ++j) {
            moveA.current[j] = readings[j];
            moveA.increment[j] = (kPostureA[j] - readings[j]) / kStepDivisor;
        }
        moveA.counter = 0;
        // Steps 1 and 2 travel as one unit of two buffers.
        WriteStep(moveA, first);
        RCRegion* second = FindFreeBuffer();
        if (second == nullptr) {
            subjects_[0]->CommitUnit();  // step 1 goes alone; step 2 waits for a buffer
            LogNoFreeBuffer();
            return 0;
        }
        WriteStep(moveA, second);
        subjects_[0]->CommitUnit();
    } else if (moveA.counter < kStepsPerMove) {
        TakeStep(moveA);
    }
    return moveA.counter >= kStepsPerMove ? 1 : 0;
}

int32_t StanceDrill::StepTowardB() {
    if (moveB.counter == -1) {
        for (int32_t j = 0; j < kJointCount; ++j) {
            moveB.current[j] = IsOpen(j) ? kPostureA[j] : kPostureB[j];
            moveB.increment[j] = IsOpen(j) ? (kPostureB[j] - kPostureA[j]) / kStepDivisor : 0.0;
        }
        moveB.counter = 0;
    }
    if (moveB.counter < kStepsPerMove) {
        TakeStep(moveB);
    }
    return moveB.counter >= kStepsPerMove ? 1 : 0;
}

void StanceDrill::SetServoParameters() {
    for (int32_t leg = 0; leg < kLegCount; ++leg) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t id = primitiveIds_[3 * leg + k];
            const ServoGains& gains = kServoGains[k];
            // A servo that is not on leaves its joint where it stands: say so, and go on.
            if (const VStatus status = VELOR::StartJointServo(id)) {
                SystemLog(1, "%s : %s %d, joint %d", "StanceDrill::Ready()",
                          "VELOR::StartJointServo() FAILED", status, 3 * leg + k);
            }
            if (const VStatus status = VELOR::ConfigureJointServo(id, gains[0], gains[1], gains[2],
                                                                  gains[3], gains[4], gains[5])) {
                SystemLog(1, "%s : %s %d, joint %d", "StanceDrill::Ready()",
                          "VELOR::ConfigureJointServo() FAILED", status, 3 * leg + k);
            }
        }
    }
}
