// The object manager proxy: found by name, its service entry kept, looked up again after a miss.
#include "platform/object_manager_proxy.h"

#include <gtest/gtest.h>

#include "platform_world.h"

namespace {

TEST(ObjectManagerProxyTest, KeepsTheManagersEntryOrNoneAfterAMiss) {
    PlatformWorld world({.objectManager = false});
    const host::ObjectId self = world.Boot();
    EXPECT_EQ(objectManagerProxy->Entry(), (ServiceEntry{-1, -1})) << "nothing looked up yet";
    EXPECT_EQ(objectManagerProxy->FindSystemObject(), 29);
    EXPECT_EQ(objectManagerProxy->Entry(), (ServiceEntry{-1, -1}));

    host::CallbackObject manager;
    const host::ObjectId managerId = world.Kernel().AddBuiltin("VObjectManager", manager);
    EXPECT_EQ(objectManagerProxy->FindSystemObject(), 0);
    EXPECT_EQ(objectManagerProxy->Entry(), (ServiceEntry{managerId, 4}));

    world.Kernel().Faults().FailGate(self, Gate::FindObjectByName, 1, host::kNameNotFound);
    EXPECT_EQ(objectManagerProxy->FindSystemObject(), 29);
    EXPECT_EQ(objectManagerProxy->Entry(), (ServiceEntry{-1, -1})) << "a miss forgets the entry";
    for (const CapturedMessage& sent : world.MessagesFrom(self)) {
        EXPECT_EQ(sent.to, world.Logger().Id());
    }
    // Two streaks of misses, two lines; each names the object looked for.
    const std::string line =
        "[PlatformProgram,prio:1] VSystemObjectProxy::FindSystemObject() : FindObjectByName() "
        "FAILED for VObjectManager " +
        std::to_string(host::kNameNotFound) + "\n";
    EXPECT_EQ(world.LoggerOutput(), line + line);
}

}  // namespace
