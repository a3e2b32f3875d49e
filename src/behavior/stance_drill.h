// The StanceDrill object: its subject "Move" carries command vectors to the effector service, a
// dummy observer waits unconnected, twelve joints are opened, and two command vector buffers take
// turns. The posture sequencer decides at every ready report what the next vector holds.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/vobject.h"
#include "stance_postures.h"

class RCRegion;
class ReadyEvent;
struct PostureMove;
class VObserver;
class VSubject;

class StanceDrill : public VObject {
  public:
    static constexpr const char* kSubjectService = "StanceDrill.Move.VCommandVectorData.S";
    static constexpr const char* kObserverService = "StanceDrill.DummyObserver.DoNotConnect.O";
    static constexpr int32_t kSubjectControlSelector = 4;
    static constexpr int32_t kSubjectReadySelector = 5;
    static constexpr int32_t kObserverConnectSelector = 6;
    static constexpr int32_t kObserverNotifySelector = 7;
    // The primitive id a joint keeps when it did not open; it is never read or moved.
    static constexpr int32_t kUnopenedPrimitive = -1;

    enum State : int32_t {
        StateIdle = 0,
        StateSendCurrent = 1,
        StateStartMoveA = 2,
        StateMoveA = 3,  // the move states, one per row of stance::kPostureMoves, in order,
        StateMoveB = 4,  // each row after B in the state after the one before it
    };
    static constexpr int32_t kFirstMoveState = StateMoveA;

    StanceDrill();
    // Gives back what DoInit built, so that nothing outlives the program.
    ~StanceDrill() override;

    VStatus DoInit(const LifecycleEvent& event) override;
    VStatus DoStart(const LifecycleEvent& event) override;
    VStatus DoStop(const LifecycleEvent& event) override;
    VStatus DoDestroy(const LifecycleEvent& event) override;

    // The sequencer's state machine, for every message at the subject's ready entry.
    void Ready(const ReadyEvent& event);

    VSubject* Subject() const { return subjects_[0]; }
    VObserver* Observer() const { return observers_[0]; }
    int32_t SequencerState() const { return state_; }

  private:
    // Object wiring.
    void OpenPrimitives();
    void NewCommandVectorData();
    RCRegion* FindFreeBuffer() const;
    // One step of every joint, joint j from start[j] to end[j] degrees, into `buffer`.
    void WriteJointFrames(RCRegion* buffer, const double (&start)[stance::kJointCount],
                          const double (&end)[stance::kJointCount]);
    // Logs, joint by joint, each block whose bit is set in `refused`.
    static void LogRefusedBlocks(uint32_t refused);

    // The posture sequencer. Each step returns 1 when its move is complete (or, for the current
    // posture, when it was sent) and 0 otherwise.
    void StartSequence();
    void StopSequence();
    int32_t SendCurrentPosture();
    // The two moves by name; both are rows of stance::kPostureMoves walked by StepToward.
    int32_t StepTowardA() { return StepToward(0); }
    int32_t StepTowardB() { return StepToward(1); }
    // The next step of the move in row `move`; 1 once that move is complete.
    int32_t StepToward(int32_t move);
    // The first call of a move: where it starts, its increments, and its first unit of steps;
    // nothing changes when no reading or buffer is there for it.
    void BeginMove(int32_t move);
    void SetServoParameters();

    // One step of `move` into a free buffer, sent as a unit of its own; false (nothing changed)
    // when no buffer is free.
    bool TakeStep(PostureMove& move);
    // Writes one step of `move` into `buffer` and queues it; the unit stays open.
    void WriteStep(PostureMove& move, RCRegion* buffer);
    bool IsOpen(int32_t joint) const;
    // The joints' readings in degrees, `unopened` for joints that did not open; false, logged,
    // when any reading fails.
    bool ReadJointDegrees(double (&degrees)[stance::kJointCount],
                          const std::array<double, stance::kJointCount>& unopened);
    void LogNoFreeBuffer();

    VSubject* subjects_[1] = {nullptr};
    VObserver* observers_[1] = {nullptr};
    int32_t state_ = StateIdle;
    int32_t primitiveIds_[stance::kJointCount];
    RCRegion* buffers_[2] = {nullptr, nullptr};
};

// Puts the two program-wide move records in their state at program load (no step made). Static
// construction calls it, so each load of the program starts as the robot's loader would start it.
void LoadPostureMoves();
