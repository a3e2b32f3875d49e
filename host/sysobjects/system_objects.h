// The host's system objects as one set: which of them a host has, the order they join the kernel
// in (it fixes their ids, and so every capture), and the effector service's place on the robot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "effector/effector_service.h"
#include "fsmanager/file_system_manager.h"
#include "object_manager.h"
#include "service_manager.h"
#include "system_logger.h"
#include "virtual_robot.h"

namespace host::sysobjects {

// Which objects join the kernel; a test may leave any out (and add it itself later).
struct SystemObjectSet {
    bool serviceManager = true;
    bool objectManager = true;
    bool logger = true;
    bool robot = true;
    // The effector on the robot, its observer registered with the service manager; both must be
    // in the set.
    bool effector = true;
    // The file system manager joins last, serving this directory, when one is given.
    std::optional<std::filesystem::path> sandbox = std::nullopt;
};

class SystemObjects {
  public:
    // The kernel and `log` (where the system logger writes) must outlive the objects.
    SystemObjects(Kernel& kernel, std::ostream& log,
                  uint64_t framePeriodMs = effector::EffectorService::kDefaultFramePeriodMs);
    SystemObjects(const SystemObjects&) = delete;
    SystemObjects& operator=(const SystemObjects&) = delete;

    // Adds the objects of `set` in their fixed order (that of `joinOrder_`, then the file system
    // manager), then plugs the effector in. Once only.
    void AddToKernel(const SystemObjectSet& set = {});

    // Closes every object's streak of like refusals with its count (at the end of a run).
    void EndLogStreaks() const;

    sysobjects::ServiceManager& ServiceManager() { return serviceManager_; }
    sysobjects::ObjectManager& ObjectManager() { return objectManager_; }
    SystemLogger& Logger() { return logger_; }
    VirtualRobot& Robot() { return robot_; }
    effector::EffectorService& Effector() { return effector_; }

  private:
    Kernel& kernel_;
    sysobjects::ServiceManager serviceManager_{kernel_};
    sysobjects::ObjectManager objectManager_{kernel_};
    SystemLogger logger_;
    VirtualRobot robot_{kernel_};
    effector::EffectorService effector_;
    std::optional<FileSystemManager> files_;  // adds itself to the kernel when made

    struct Member {
        SystemObject* object;
        bool SystemObjectSet::*inSet;
    };
    // The objects in the order they join the kernel; the one place a system object is registered.
    const std::vector<Member> joinOrder_{
        {&serviceManager_, &SystemObjectSet::serviceManager},
        {&objectManager_, &SystemObjectSet::objectManager},
        {&logger_, &SystemObjectSet::logger},
        {&robot_, &SystemObjectSet::robot},
    };
};

}  // namespace host::sysobjects
