// The object manager proxy: found by name, its service entry kept, looked up again after a miss.
#include "platform/object_manager_proxy.h"

#include <gtest/gtest.h>

#include "platform_world.h"

namespace {

// Takes the proxy through a miss, a hit and another miss. The kept entry follows the latest
// lookup, so an id from an earlier hit does not outlive a failed one.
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

    // The manager is still registered under its name; the injected fault alone makes this next
    // lookup miss.
    world.Kernel().Faults().FailGate(self, Gate::FindObjectByName, 1, host::kNameNotFound);
    EXPECT_EQ(objectManagerProxy->FindSystemObject(), 29);
    EXPECT_EQ(objectManagerProxy->Entry(), (ServiceEntry{-1, -1})) << "a miss forgets the entry";
    EXPECT_TRUE(world.MessagesFrom(self).empty()) << "a miss sends nothing, not even a log record";
    EXPECT_EQ(world.LoggerOutput(), "");
}

}  // namespace
