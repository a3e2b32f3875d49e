// JointRecorder: an observer of command vectors that writes one summary line per vector (its
// number, and the first and last frame of each joint in degrees) to a file in the sandbox.
#pragma once

#include <cstdint>

#include "runtime/vobject.h"

class VObserver;

// [object-class]
class JointRecorder : public VObject {
  public:
    static constexpr const char* kServiceName = "JointRecorder.Commands.VCommandVectorData.O";
    static constexpr const char* kFileName = "/joint_recorder.csv";
    static constexpr int32_t kConnectSelector = 4;
    static constexpr int32_t kNotifySelector = 5;

    JointRecorder() = default;
    ~JointRecorder() override;

    VStatus DoInit(const LifecycleEvent& event) override;
    VStatus DoStart(const LifecycleEvent& event) override;
    VStatus DoStop(const LifecycleEvent& event) override;

    // What the two connection entries hand on.
    void Connect(const void* message);
    void Notify(const void* message);

    uint32_t VectorsRecorded() const { return vectors_; }

  private:
    void Record(const void* data, uint32_t size);
    void CloseFile();

    VObserver* observer_ = nullptr;
    int file_ = -1;
    bool truncated_ = false;  // the first start empties the file, later ones append
    uint32_t vectors_ = 0;
};
// [object-class]
