// The posture sequencer of StanceDrill: one vector holding the current posture, 24 steps to
// posture A, 24 steps to posture B, then rest.
#include <cstring>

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

// Row i of the posture table moves in state kFirstMoveState + i; the first two rows' states have
// names of their own, any further row's state is the number after them.
static_assert(StanceDrill::StateMoveB == StanceDrill::kFirstMoveState + 1 && kMoveCount >= 2,
              "one move state per row of the posture table");

namespace {

// The moves are program-wide and outlive a stop, so a start after a stop in the middle of
// move A resumes it. Once move A is complete they are reset at the next start, so a new run
// begins afresh from the joints' current readings instead of driving past its postures.
constinit PostureMove moves[kMoveCount] = {};

}  // namespace

void LoadPostureMoves() {
    for (PostureMove& move : moves) {
        move = PostureMove{-1, {}, {}};
    }
}

void StanceDrill::StartSequence() {
    if (subjects_[0] == nullptr) {
        SystemLog(1, "%s : %s %d", "StanceDrill::DoStart()", "not initialised", state_);
        return;
    }
    if (moves[0].counter >= kStepsPerMove) {
        for (PostureMove& move : moves) {
            move.counter = -1;
        }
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
        default:
            // A move state takes the next step of its row and, once that move is complete,
            // hands on to the next row's state or, after the last, to idle.
            if (const int32_t move = state_ - kFirstMoveState; move >= 0 && move < kMoveCount) {
                if (StepToward(move) == 1) {
                    state_ = move + 1 < kMoveCount ? state_ + 1 : StateIdle;
                }
            }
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
    WriteJointFrames(buffer, degrees, degrees);
    subjects_[0]->SetData(buffer);
    subjects_[0]->CommitUnit();
    return 1;
}

void StanceDrill::WriteStep(PostureMove& move, RCRegion* buffer) {
    double end[kJointCount];
    for (int32_t j = 0; j < kJointCount; ++j) {
        end[j] = move.current[j] + move.increment[j];
    }
    WriteJointFrames(buffer, move.current, end);
    std::memcpy(move.current, end, sizeof end);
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

void StanceDrill::BeginMove(int32_t index) {
    const PostureMoveRow& row = kPostureMoves[index];
    const std::array<double, kJointCount>& target = *row.target;
    double origin[kJointCount];
    if (row.origin == MoveOrigin::JointReadings) {
        if (!ReadJointDegrees(origin, target)) {
            return;
        }
    } else {
        // From where the move before ended by its table; a joint that did not open holds still.
        const std::array<double, kJointCount>& previous = *kPostureMoves[index - 1].target;
        for (int32_t j = 0; j < kJointCount; ++j) {
            origin[j] = IsOpen(j) ? previous[j] : target[j];
        }
    }
    RCRegion* first = FindFreeBuffer();
    if (first == nullptr) {
        LogNoFreeBuffer();
        return;
    }
    PostureMove& move = moves[index];
    for (int32_t j = 0; j < kJointCount; ++j) {
        move.current[j] = origin[j];
        move.increment[j] = (target[j] - origin[j]) / kStepDivisor;
    }
    move.counter = 0;
    WriteStep(move, first);
    for (int32_t step = 1; step < row.firstUnitSteps; ++step) {
        RCRegion* next = FindFreeBuffer();
        if (next == nullptr) {
            subjects_[0]->CommitUnit();  // the steps so far go alone; the rest wait for a buffer
            LogNoFreeBuffer();
            return;
        }
        WriteStep(move, next);
    }
    subjects_[0]->CommitUnit();
}

int32_t StanceDrill::StepToward(int32_t index) {
    PostureMove& move = moves[index];
    if (move.counter == -1) {
        BeginMove(index);
    } else if (move.counter < kStepsPerMove) {
        TakeStep(move);
    }
    return move.counter >= kStepsPerMove ? 1 : 0;
}

void StanceDrill::SetServoParameters() {
    for (int32_t leg = 0; leg < kLegCount; ++leg) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t id = primitiveIds_[3 * leg + k];
            const ServoGains& gains = kServoGains[k];
            // Results are not examined: the virtual robot logs a refusal and the summary names a
            // servo left off or unconfigured.
            VELOR::StartJointServo(id);
            VELOR::ConfigureJointServo(id, gains[0], gains[1], gains[2], gains[3], gains[4],
                                       gains[5]);
        }
    }
}
