/*
 * Builds the system objects and joins the chosen ones to the kernel, then places the effector on
 * the robot. The robot has to join first, because the effector takes over its id.
 */
#include "system_objects.h"

namespace host::sysobjects {

SystemObjects::SystemObjects(Kernel& kernel, std::ostream& log, uint64_t framePeriodMs)
    : kernel_(kernel), logger_(kernel, log), effector_(kernel, robot_.Joints(), framePeriodMs) {}

void SystemObjects::AddToKernel(const SystemObjectSet& set) {
    for (const Member& member : joinOrder_) {
        if (set.*member.inSet) {
            member.object->AddToKernel();
        }
    }
    if (set.sandbox) {
        files_.emplace(kernel_, *set.sandbox);
    }
    // Runs after the joins: before them robot_.Id() is still -1. Without the service manager the
    // effector is not attached at all.
    if (set.effector && set.robot && set.serviceManager) {
        // The effector receives and speaks as the robot, which forwards the effector's selectors.
        effector_.SpeakAs(robot_.Id());
        robot_.AttachEffector(effector_);
        serviceManager_.Register(effector::EffectorService::kServiceName, effector_.ConnectEntry());
    }
}

void SystemObjects::EndLogStreaks() const {
    for (const Member& member : joinOrder_) {
        member.object->EndLogStreak();
    }
}

}  // namespace host::sysobjects
