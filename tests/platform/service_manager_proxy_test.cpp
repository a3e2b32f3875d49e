// The service manager proxy and the object base's service entries, against the host's service
// manager or a stand-in for it.
#include "platform/service_manager_proxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform_world.h"
#include "runtime/program.h"
#include "stdout_capture.h"

namespace {

using host::sysobjects::ServiceManager;

constexpr const char* kSubjectName = "StanceDrill.Move.VCommandVectorData.S";
constexpr const char* kObserverName = "StanceDrill.DummyObserver.DoNotConnect.O";

// Needs a loaded program, so it can be called only while a PlatformWorld exists.
int32_t Self() {
    return static_cast<int32_t>(ProgramObject()->ObjectId());
}

// Builds the expected registration as hex: three words and a zero-padded 128-byte name, 12 + 128 =
// 140 bytes. A name longer than 128 characters would stretch the field and spoil the layout.
std::string RegistrationHex(int32_t objectId, int32_t selector, const std::string& name) {
    const int32_t head[3] = {9, objectId, selector};
    std::string field(128, '\0');
    field.replace(0, name.size(), name);
    return Hex(head, sizeof head) + Hex(field.data(), field.size());
}

// The text is also the prefix expected in the logger's line when the operation's call fails.
struct Operation {
    const char* text;
    std::function<VStatus()> run;
};

// Self() is evaluated when an operation runs, not when the table is built. That matters where a
// test loops over the table and creates its world inside the loop. The order here is also the
// order of the expected messages in the layout test.
std::vector<Operation> AllOperations() {
    return {
        {"VServiceManagerProxy::Connect()", [] { return serviceManagerProxy->Connect(); }},
        {"VServiceManagerProxy::Disconnect()", [] { return serviceManagerProxy->Disconnect(); }},
        {"VServiceManagerProxy::RegisterServiceEntry()",
         [] {
             return serviceManagerProxy->RegisterServiceEntry({Self(), 4}, kSubjectName);
         }},
        {"VServiceManagerProxy::CleanUpServiceEntriesOf()",
         [] { return serviceManagerProxy->CleanUpServiceEntriesOf(Self()); }},
    };
}

TEST(ServiceManagerProxyTest, InitRegistersBothNamesAndDestroyRemovesThemBeforeItsReply) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    // Set after the world is built, because the PlatformWorld constructor clears this hook. The
    // first non-zero status wins, so a failed registration of either name shows in the Init
    // result.
    platform_program::OnInit() = [] {
        const VStatus subject = VObject::RegisterServiceEntry({Self(), 4}, kSubjectName);
        const VStatus observer = VObject::RegisterServiceEntry({Self(), 6}, kObserverName);
        return subject != 0 ? subject : observer;
    };
    EXPECT_EQ(world.Object().Lifecycle(host::LifecycleCode::Init), 0);
    const auto& services = world.ServiceManager().Services();
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services.at(kSubjectName).entry, (host::wire::ServiceEntry{self, 4}));
    EXPECT_EQ(services.at(kObserverName).entry, (host::wire::ServiceEntry{self, 6}));

    // A non-zero status shows two things: it comes back through the Destroy reply, and the names
    // are removed all the same.
    platform_program::DestroyStatus() = 5;
    EXPECT_EQ(world.Object().Lifecycle(host::LifecycleCode::Destroy), 5);
    EXPECT_TRUE(world.ServiceManager().Services().empty());

    const int32_t cleanUp[2] = {4, self};
    // The order proves the point: the clean-up call is message 3 and the Destroy reply message 4,
    // so the names are gone before the host hears that Destroy is done. Message 2 is the Init
    // reply.
    const auto sent = world.MessagesFrom(self);
    ASSERT_EQ(sent.size(), 5u) << "two registrations, a reply, the clean-up, a reply";
    EXPECT_EQ(sent[0].data, RegistrationHex(self, 4, kSubjectName));
    EXPECT_EQ(sent[0].size, 140u);
    EXPECT_EQ(sent[1].data, RegistrationHex(self, 6, kObserverName));
    EXPECT_EQ(sent[3].event, "call");
    EXPECT_EQ(sent[3].to, world.ServiceManager().Id());
    EXPECT_EQ(sent[3].selector, 5);
    EXPECT_EQ(sent[3].data, Hex(cleanUp, sizeof cleanUp));
    EXPECT_EQ(sent[4].event, "reply");
    EXPECT_EQ(sent[4].to, 0);
    // Two little-endian words: 2, then the status 5 set above.
    EXPECT_EQ(sent[4].data, "0200000005000000");
}

TEST(ServiceManagerProxyTest, WithoutAServiceManagerEveryRequestGives29SilentlyAndLooksAgain) {
    PlatformWorld world({.serviceManager = false});
    const host::ObjectId self = world.Boot();
    // Capture starts after the boot, so only output from the operations counts.
    StdoutCapture out;
    for (const Operation& operation : AllOperations()) {
        EXPECT_EQ(operation.run(), 29) << operation.text;
        // No id is kept after a miss, so the next request has to look the manager up again.
        EXPECT_EQ(serviceManagerProxy->ObjectId(), -1);
    }
    EXPECT_EQ(VObject::RegisterServiceEntry({Self(), 4}, kSubjectName), 29);
    EXPECT_TRUE(world.MessagesFrom(self).empty());
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(world.LoggerOutput(), "");
    // The host says why, once for the whole streak of misses.
    EXPECT_EQ(world.Object().Log(),
              "kernel: FindObjectByName from object " + std::to_string(self) +
                  " (PlatformProgram) found no object named \"VServiceManager\" (further "
                  "misses are not logged until it is found)\n");

    // The world holds a service manager even when it is left out of the kernel. Once added, it is
    // found by the next request without any reset of the proxy.
    world.ServiceManager().AddToKernel();
    EXPECT_EQ(VObject::RegisterServiceEntry({Self(), 4}, kSubjectName), 0);
    EXPECT_EQ(serviceManagerProxy->ObjectId(), world.ServiceManager().Id());
}

TEST(ServiceManagerProxyTest, OnlyTheFirstRequestLooksTheManagerUp) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    // The fault waits for the second lookup from now. Connect uses the first, so Disconnect can
    // succeed only by using the id already kept.
    world.Kernel().Faults().FailGate(self, Gate::FindObjectByName, 2, host::kNameNotFound);
    EXPECT_EQ(serviceManagerProxy->Connect(), 0);
    EXPECT_EQ(serviceManagerProxy->Disconnect(), 0);
}

TEST(ServiceManagerProxyTest, AFailedCallGives2AndLogsOneLineWithTheKernelsNumber) {
    for (const Operation& operation : AllOperations()) {
        // A new world for each operation gives it a fresh logger string, so exactly one line is
        // expected each time.
        PlatformWorld world;
        const host::ObjectId self = world.Boot();
        // Only the Call gate fails; the lookup before it goes through a different gate and
        // succeeds. The caller gets 2, while the kernel's own number, -7, appears only in the log
        // line.
        world.Kernel().Faults().FailGate(self, Gate::Call, 1, host::kTargetBusy);
        EXPECT_EQ(operation.run(), 2) << operation.text;
        EXPECT_EQ(world.LoggerOutput(), std::string("[PlatformProgram,prio:1] ") + operation.text +
                                            " : Call() error -7\n");
        EXPECT_EQ(serviceManagerProxy->ObjectId(), world.ServiceManager().Id())
            << "a failed call keeps the id";
    }
}

TEST(ServiceManagerProxyTest, RequestsHaveTheirLayoutsAndAnUnwrittenStatusReadsAsOne) {
    PlatformWorld world({.serviceManager = false});
    host::CallbackObject standIn;
    const auto replyTagOnly = [&](const host::Delivery&) {
        const int32_t tag = 2;
        world.Kernel().Reply(world.Kernel().IdOf("VServiceManager").value(), &tag, sizeof tag);
    };
    for (uint32_t selector : {4u, 5u, 6u, 7u}) {
        standIn.SetEntry(selector, replyTagOnly);
    }
    const host::ObjectId manager = world.Kernel().AddBuiltin("VServiceManager", standIn);
    const host::ObjectId self = world.Boot();
    for (const Operation& operation : AllOperations()) {
        EXPECT_EQ(operation.run(), 1) << operation.text;
    }
    const int32_t cleanUp[2] = {4, self};
    // Selector and bytes for each operation, in table order. Connect and Disconnect send a single
    // zero word.
    const std::vector<std::pair<int, std::string>> expected = {
        {6, "00000000"},
        {7, "00000000"},
        {4, RegistrationHex(self, 4, kSubjectName)},
        {5, Hex(cleanUp, sizeof cleanUp)},
    };
    const auto sent = world.MessagesFrom(self);
    // The exact count also rules out extra messages from the program, such as a log record for the
    // status 1.
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sent[i].to, manager);
        EXPECT_EQ(sent[i].selector, expected[i].first);
        EXPECT_EQ(sent[i].data, expected[i].second);
    }
}

TEST(ServiceManagerProxyTest, ANameMustFitItsFieldWithItsNul) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    // 127 characters and the NUL fill the 128-byte field exactly; one more character is refused
    // below with 4, as is a null name.
    const std::string longest(127, 'n');
    EXPECT_EQ(VObject::RegisterServiceEntry({Self(), 4}, longest.c_str()), 0);
    const auto sent = world.MessagesFrom(self);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, RegistrationHex(self, 4, longest));

    const std::string tooLong(128, 'n');
    EXPECT_EQ(VObject::RegisterServiceEntry({Self(), 4}, tooLong.c_str()), 4);
    EXPECT_EQ(VObject::RegisterServiceEntry({Self(), 4}, nullptr), 4);
    EXPECT_EQ(world.MessagesFrom(self).size(), 1u) << "nothing more was sent";
}

TEST(ServiceManagerProxyTest, TheManagersStatusComesBackUnchanged) {
    PlatformWorld world;
    host::CallbackObject other;
    const host::ObjectId otherId = world.Kernel().AddBuiltin("Other", other);
    // Registered directly with the manager, so another object already owns the name before the
    // program asks for it.
    ASSERT_EQ(world.ServiceManager().Register(kSubjectName, {otherId, 9}), 0);
    world.Boot();
    EXPECT_EQ(VObject::RegisterServiceEntry({Self(), 4}, kSubjectName),
              host::sysobjects::kNameTaken);
    EXPECT_EQ(serviceManagerProxy->CleanUpServiceEntriesOf(otherId),
              host::sysobjects::kNotTheSender);
    // Neither refused request touched the other object's entry.
    EXPECT_EQ(world.ServiceManager().Services().size(), 1u);
}

// The inner scope ends the program before the request is made. The result is the same 29 as for a
// missing manager, and the id is a literal because Self() would need a program.
TEST(ServiceManagerProxyTest, TheRegistryGoesWithTheProgram) {
    {
        PlatformWorld world;
        world.Boot();
    }
    EXPECT_EQ(VObject::RegisterServiceEntry({1, 4}, kSubjectName), 29);
}

}  // namespace
