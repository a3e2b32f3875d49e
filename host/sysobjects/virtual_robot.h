// "VVirtualRobot": the twelve leg joints, opened by locator and driven by primitive requests, and
// the place where the effector service plugs in (selectors 20 and up are the effector's).
#pragma once

#include "robot/joint_bank.h"
#include "system_object.h"

namespace host::sysobjects {

enum VirtualRobotStatus : int32_t {
    kUnknownLocator = 7,
    kUnknownPrimitive = 8,
    kUnknownCode = 9,
};

class VirtualRobot : public SystemObject {
  public:
    explicit VirtualRobot(Kernel& kernel)
        : SystemObject(kernel, std::string(wire::kVirtualRobot)) {}

    // The joints, for the simulator's initial angles and for the effector that moves them.
    JointBank& Joints() { return joints_; }
    const JointBank& Joints() const { return joints_; }
    // Every selector the effector has an entry for, and every reply, goes to it. It must outlive
    // the robot.
    void AttachEffector(BuiltinObject& effector) { effector_ = &effector; }

    bool HasEntry(uint32_t selector) const override;
    void Receive(const Delivery& delivery) override;
    void ReceiveReply(const ReplyDelivery& reply) override;

  private:
    bool IsEffectorSelector(uint32_t selector) const;
    void Open(const Delivery& delivery);
    void Primitive(const Delivery& delivery);
    void Word(const Delivery& delivery);
    void Items(const Delivery& delivery);
    void Payload(const Delivery& delivery);

    JointBank joints_;
    BuiltinObject* effector_ = nullptr;
};

}  // namespace host::sysobjects
