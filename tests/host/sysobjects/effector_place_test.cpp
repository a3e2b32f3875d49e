// The effector service in its place inside the virtual robot, connected by the service manager.
#include "effector/effector_service.h"

#include "sysobjects/service_manager.h"
#include "sysobjects/virtual_robot.h"
#include "system_object_fixture.h"
#include "wire/connection_records.h"

namespace {

namespace wire = host::wire;
using host::effector::EffectorService;
using EffectorPlaceTest = SystemObjectFixture;

// The peer plays the subject. The manager's connect request leads to a control message at the
// subject's entry 4, the subject's reply names its entry 5, and one delivery at entry 5 shows that
// the exchange was completed.
TEST_F(EffectorPlaceTest, TheServiceManagerConnectsTheRobotsEffectorToACommandVectorSubject) {
    host::sysobjects::ServiceManager manager(kernel_);
    host::sysobjects::VirtualRobot robot(kernel_);
    manager.AddToKernel();
    robot.AddToKernel();
    EffectorService effector(kernel_, robot.Joints());
    // The effector acts under the robot's id, which is why the notify entry checked below names
    // the robot.
    effector.SpeakAs(robot.Id());
    robot.AttachEffector(effector);
    ASSERT_EQ(manager.Register(EffectorService::kServiceName, effector.ConnectEntry()), 0);

    const host::ObjectId subject = AddPeer("Walker");
    std::vector<wire::ControlMessage> controls;
    // Both peer entries must be set before the kernel runs, or the control message and the ready
    // report would find no handler.
    peerObject_.SetEntry(4, [&](const host::Delivery& delivery) {
        controls.push_back(wire::Read<wire::ControlMessage>(delivery.bytes));
        const wire::ControlReplyMessage reply{
            wire::kTypeControlReplyMessage, 0, {subject, 5}, wire::kLevelCurrent};
        kernel_.Reply(subject, &reply, sizeof reply);
    });
    int readyReports = 0;
    peerObject_.SetEntry(5, [&](const host::Delivery&) { ++readyReports; });
    ASSERT_EQ(manager.Register("Walker.Move.VCommandVectorData.S", {subject, 4}), 0);

    manager.MakeConnections();
    kernel_.Run(100);
    EXPECT_TRUE(manager.AllConnectionsAnswered());
    EXPECT_TRUE(effector.IsConnected());
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].observerNotify,
              (wire::ServiceEntry{robot.Id(), EffectorService::kNotifySelector}));
    EXPECT_EQ(manager.Connections().size(), 1u);
    EXPECT_EQ(readyReports, 1);
    // An empty log shows that no step of the exchange was refused or left unanswered.
    EXPECT_EQ(log_.str(), "");
}

}  // namespace
