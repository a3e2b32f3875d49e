// The host of a stance motion without any output file: kernel, system objects, effector and the
// StanceDrill object, loaded with its gate seam marked, initialised and connected.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>

#include "effector/effector_service.h"
#include "fsmanager/file_system_manager.h"
#include "kernel/kernel.h"
#include "sysobjects/object_manager.h"
#include "sysobjects/service_manager.h"
#include "sysobjects/system_logger.h"
#include "sysobjects/virtual_robot.h"

namespace bench {

class MotionRig {
  public:
    static constexpr uint32_t kVectorsPerMotion = 49;

    explicit MotionRig(uint64_t framePeriodMs = 8, bool realTime = false);
    ~MotionRig();
    MotionRig(const MotionRig&) = delete;
    MotionRig& operator=(const MotionRig&) = delete;

    // False when the object did not come up or connect.
    bool Ready() const { return ready_; }
    // One start-to-stop cycle of the whole motion; false unless all its vectors arrived.
    bool PlayMotion();

    // Wall clock and virtual time when the last cycle's run began: a paced frame is due at the
    // first plus its virtual time's distance from the second.
    std::chrono::steady_clock::time_point RunStartWall() const { return runStartWall_; }
    uint64_t RunStartMs() const { return runStartMs_; }

    host::Kernel& Kernel() { return kernel_; }
    host::effector::EffectorService& Effector() { return effector_; }

  private:
    int32_t Lifecycle(host::LifecycleCode code);

    std::ostringstream log_;
    std::filesystem::path sandbox_;
    host::Kernel kernel_;
    host::sysobjects::ServiceManager serviceManager_;
    host::sysobjects::ObjectManager objectManager_;
    host::sysobjects::SystemLogger logger_;
    host::sysobjects::VirtualRobot robot_;
    host::effector::EffectorService effector_;
    std::unique_ptr<host::FileSystemManager> files_;
    host::ObjectId object_ = 0;
    bool ready_ = false;
    std::chrono::steady_clock::time_point runStartWall_;
    uint64_t runStartMs_ = 0;
};

}  // namespace bench
