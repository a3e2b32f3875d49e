#include "system_objects.h"

namespace host::sysobjects {

SystemObjects::SystemObjects(Kernel& kernel, std::ostream& log, uint64_t framePeriodMs)
    : kernel_(kernel),
      serviceManager_(kernel),
      objectManager_(kernel),
      logger_(kernel, log),
      robot_(kernel),
      effector_(kernel, robot_.Joints(), framePeriodMs) {}

void SystemObjects::AddToKernel(const SystemObjectSet& set) {
    if (set.serviceManager) {
        serviceManager_.AddToKernel();
    }
    if (set.objectManager) {
        objectManager_.AddToKernel();
    }
    if (set.logger) {
        logger_.AddToKernel();
    }
    if (set.robot) {
        robot_.AddToKernel();
    }
    if (set.sandbox) {
        files_.emplace(kernel_, *set.sandbox);
    }
    if (set.effector && set.robot && set.serviceManager) {
        // The effector receives and speaks as the robot, which forwards the effector's selectors.
        effector_.SpeakAs(robot_.Id());
        robot_.AttachEffector(effector_);
        serviceManager_.Register(effector::EffectorService::kServiceName, effector_.ConnectEntry());
    }
}

void SystemObjects::EndLogStreaks() const {
    serviceManager_.EndLogStreak();
    objectManager_.EndLogStreak();
    logger_.EndLogStreak();
    robot_.EndLogStreak();
}

}  // namespace host::sysobjects
