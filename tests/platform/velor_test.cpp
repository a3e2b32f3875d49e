// Joints and command vectors against the host's virtual robot.
#include "platform/velor.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/virtual_robot_proxy.h"
#include "platform_world.h"

namespace {

using host::JointBank;

// A locator the virtual robot knows, for tests in which it does not matter which joint is opened.
constexpr const char* kFirstLocator = "PRM:/r4/c1-Joint2:41";

// Each word goes to Hex as its four bytes in memory order, so the result compares directly with
// the data of a captured message.
std::string Words(std::initializer_list<int32_t> words) {
    std::string hex;
    for (const int32_t word : words) {
        hex += Hex(&word, sizeof word);
    }
    return hex;
}

// Builds the whole expected message: eight header words (32 bytes), then a payload field of 192
// bytes, 224 bytes in all. The code is the third word and the payload's true size the seventh. A
// 4-byte id thus gives a size word of 4 followed by the id and 188 zero bytes. The size must stay
// within 192, since a longer payload would make the field grow.
std::string PrimitiveRequestHex(int32_t code, const void* payload, std::size_t size) {
    std::string hex = Words({1027, 1, code, -1, -1, 0, static_cast<int32_t>(size), 0});
    std::string field(192, '\0');
    field.replace(0, size, static_cast<const char*>(payload), size);
    return hex + Hex(field.data(), field.size());
}

TEST(VelorOpenTest, OpensAKnownLocatorAndRefusesAnUnknownOneCleanly) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    int32_t id = 0;
    EXPECT_EQ(VELOR::OpenPrimitive("PRM:/r3/c1/c2/c3-Joint2:33", &id), 0);
    EXPECT_EQ(id, JointBank::PrimitiveIdOf(11));

    // The id is set back to 0 so that the -1 below proves the refused open wrote it.
    id = 0;
    EXPECT_EQ(VELOR::OpenPrimitive("PRM:/r9/c1-Joint2:99", &id), host::sysobjects::kUnknownLocator);
    EXPECT_EQ(id, -1);
    // A refusal by the robot also leaves the locator in the object's log, where it can be traced.
    EXPECT_NE(world.Object().Log().find("PRM:/r9/c1-Joint2:99"), std::string::npos);

    const auto sent = world.MessagesFrom(self);
    // Two messages: the unknown locator was sent as well, so the refusal came from the robot and
    // not from a check on this side.
    ASSERT_EQ(sent.size(), 2u);
    std::string field(128, '\0');
    // The locator has 26 characters, and the other 102 bytes of its 128-byte field stay zero. With
    // the leading word the message is 132 bytes long.
    field.replace(0, 26, "PRM:/r3/c1/c2/c3-Joint2:33");
    EXPECT_EQ(sent[0].selector, 4);
    EXPECT_EQ(sent[0].data, Words({1024}) + Hex(field.data(), field.size()));
}

TEST(VelorOpenTest, ALocatorThatIsMissingOrTooLongIsRefusedBeforeAnythingIsSent) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    // With 128 characters there is no room left for the terminating zero in the message's 128-byte
    // locator field.
    const std::string tooLong(128, 'p');
    for (const char* locator : {static_cast<const char*>(nullptr), tooLong.c_str()}) {
        int32_t id = 0;
        EXPECT_EQ(VELOR::OpenPrimitive(locator, &id), 4);
        // The id is set to -1 even though no request left the object, so a caller cannot go on
        // with an old value.
        EXPECT_EQ(id, -1);
    }
    EXPECT_EQ(VELOR::OpenPrimitive(kFirstLocator, nullptr), 4);
    EXPECT_TRUE(world.MessagesFrom(self).empty());
}

// A missing robot (6) differs from a refused locator: the id keeps its 77 instead of becoming -1,
// because the call ends before it touches its output.
TEST(VelorOpenTest, WithoutTheVirtualRobotEveryCallGives6AndLeavesTheIdAlone) {
    PlatformWorld world({.robot = false});
    world.Boot();
    int32_t id = 77;
    EXPECT_EQ(VELOR::OpenPrimitive(kFirstLocator, &id), 6);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(VELOR::StartJointServo(JointBank::PrimitiveIdOf(0)), 6);
    // The proxy holds -1 as long as no robot has been found.
    EXPECT_EQ(virtualRobotProxy().ObjectId(), -1);
    // The robot joins the kernel after the failed calls. The open below succeeds only if the proxy
    // did not remember the earlier failure as final.
    world.Robot().AddToKernel();
    EXPECT_EQ(VELOR::OpenPrimitive(kFirstLocator, &id), 0) << "the next call looks again";
}

TEST(VelorOpenTest, AnOpenThatIsNotDeliveredGives2AndIdMinusOne) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    // The fault hits the first Call, which carries the open request. Finding the robot is
    // therefore not disturbed.
    world.Kernel().Faults().FailGate(self, Gate::Call, 1, host::kTargetBusy);
    int32_t id = 0;
    EXPECT_EQ(VELOR::OpenPrimitive(kFirstLocator, &id), 2);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(virtualRobotProxy().ObjectId(), world.Robot().Id()) << "a failed call keeps the id";
}

TEST(VelorJointTest, ServoRequestsReachTheJointAndTheReadingIsItsAngle) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    // A negative angle shows that the sign survives the way from the joint through the reply to
    // the reading.
    world.Robot().Joints()[3].angle = -523599;
    const int32_t id = JointBank::PrimitiveIdOf(3);
    EXPECT_EQ(VELOR::StartJointServo(id), 0);
    // Six different parameters reveal any swap in order, and 0xffff shows that a parameter uses
    // its full 16 bits.
    EXPECT_EQ(VELOR::ConfigureJointServo(id, 0x10, 0x20, 0x30, 0x40, 0x50, 0xffff), 0);
    VJointValue value{};
    EXPECT_EQ(VELOR::ReadJointValue(id, &value), 0);

    const host::Joint& joint = world.Robot().Joints()[3];
    EXPECT_TRUE(joint.servoOn);
    EXPECT_EQ(joint.servoParameters,
              (std::array<uint16_t, 6>{0x10, 0x20, 0x30, 0x40, 0x50, 0xffff}));
    EXPECT_EQ(value.value, -523599);

    const auto sent = world.MessagesFrom(self);
    ASSERT_EQ(sent.size(), 3u);
    // The configure payload is 16 bytes of half words: the low half of the id, a zero, then the
    // six parameters in the order of the arguments.
    const uint16_t parameters[8] = {
        static_cast<uint16_t>(id), 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0xffff};
    EXPECT_EQ(sent[0].selector, 9);
    // Start and read carry just the 4-byte id, so their messages differ in the code alone, 8
    // against 14.
    EXPECT_EQ(sent[0].data, PrimitiveRequestHex(8, &id, 4));
    EXPECT_EQ(sent[1].data, PrimitiveRequestHex(11, parameters, 16));
    EXPECT_EQ(sent[2].data, PrimitiveRequestHex(14, &id, 4));
}

TEST(VelorJointTest, TheRobotsRefusalsComeBackAsTheirStatus) {
    PlatformWorld world;
    world.Boot();
    EXPECT_EQ(VELOR::StartJointServo(12345), host::sysobjects::kUnknownPrimitive);
    // The payload begins with a zero byte, so its length of 4 has to be passed and could not be
    // found by searching for an end.
    EXPECT_EQ(virtualRobotProxy().CallPrimitive(99, "\0\1\0\0", 4, nullptr, 0),
              host::sysobjects::kUnknownCode);
    // An empty payload passes the proxy's own checks and travels to the robot, which refuses it
    // because code 8 needs an id.
    EXPECT_EQ(virtualRobotProxy().CallPrimitive(8, nullptr, 0, nullptr, 0),
              host::sysobjects::kMalformedRequest)
        << "a servo request without its primitive id";
    // One byte more than the 192-byte payload field holds. The proxy answers 4 itself, the same
    // status as for other unusable arguments.
    std::string tooMuch(193, 'z');
    EXPECT_EQ(virtualRobotProxy().CallPrimitive(8, tooMuch.data(), tooMuch.size(), nullptr, 0), 4);
}

TEST(VelorJointTest, AReadingThatIsNotDeliveredGives2) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    world.Kernel().Faults().FailGate(self, Gate::Call, 1, host::kTargetBusy);
    // The 99s stand for an earlier reading. They must be gone after the failure, or a caller
    // ignoring the status would take them for a current angle.
    VJointValue value{99, {99, 99, 99}};
    EXPECT_EQ(VELOR::ReadJointValue(JointBank::PrimitiveIdOf(0), &value), 2);
    EXPECT_EQ(value.value, 0) << "nothing of the caller's old reading is left";
    EXPECT_EQ(value.further[2], 0);
    EXPECT_EQ(VELOR::ReadJointValue(JointBank::PrimitiveIdOf(0), nullptr), 4);
}

TEST(VelorCommandVectorTest, TwelveInfoRecordsTakeOnePageWithTheirCreationValues) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    int32_t region = -1;
    VCommandVectorData* record = nullptr;
    // Twelve records need 192 bytes of header and 12 * (32 + 128) = 1920 bytes of infos and data.
    // These 2112 bytes fit into one page of 4096.
    ASSERT_EQ(VELOR::NewCommandVectorData(12, &region, &record), 0);
    ASSERT_NE(record, nullptr);
    void* base = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(world.Kernel().Regions().ViewOf(self, region, &base, &size));
    // The record pointer is the start of the region itself, so offsets stored in the header count
    // from the record.
    EXPECT_EQ(base, record);
    EXPECT_EQ(size, 4096u);

    const auto* words = reinterpret_cast<const int32_t*>(record);
    // The layout is compared as raw words because the region's content is shared memory, where
    // positions count and not member names. The first word repeats the region id, the fourth the
    // size. 192 is the offset of the infos, 32 the size of one and 12 their number.
    const std::vector<int32_t> header(words, words + 13);
    EXPECT_EQ(header,
              (std::vector<int32_t>{region, 0, 0, 4096, 1024, 192, 32, 12, 0, -1, 0, 0, 0}));
    // The last info lies at 192 + 32 * 11 = 544. The data blocks follow the twelve infos at 192 +
    // 384 = 576, so block 11 starts at 576 + 11 * 128 = 1984, the offset its info holds.
    const auto* info11 =
        reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(record) + 192 + 32 * 11);
    EXPECT_EQ(std::vector<int32_t>(info11, info11 + 7),
              (std::vector<int32_t>{0, -1, -1, 0, 8, 1984, 128}));
    EXPECT_EQ(record->GetInfo(11), reinterpret_cast<const void*>(info11));
    EXPECT_EQ(reinterpret_cast<char*>(record->GetData(11)), reinterpret_cast<char*>(record) + 1984);
    // Valid indices run from 0 to 11. The count itself and negative numbers give null instead of a
    // pointer outside the tables.
    EXPECT_EQ(record->GetInfo(12), nullptr);
    EXPECT_EQ(record->GetData(-1), nullptr);
}

TEST(VelorCommandVectorTest, AFailedPageSizeQueryCountsAsAPageOf4096) {
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    world.Kernel().Faults().FailGate(self, Gate::GetPageSize, 1, host::kBadArgument);
    int32_t region = -1;
    VCommandVectorData* record = nullptr;
    // Thirty records are used because they need 4992 bytes. Twelve would fit into one page and
    // show less of the rounding.
    ASSERT_EQ(VELOR::NewCommandVectorData(30, &region, &record), 0);
    EXPECT_EQ(record->header.regionSize, 8192) << "192 + 160 * 30 bytes round up to two pages";
}

TEST(VelorCommandVectorTest, RegionFailuresAreLoggedAndGive5) {
    struct Case {
        Gate gate;
        const char* logged;
    };
    // Each gate fails in a world of its own, so the second case starts without a region or a log
    // line from the first.
    for (const Case& c :
         {Case{Gate::NewSharedMemoryRegion, "NewSharedMemoryRegion() error -11"},
          Case{Gate::AllowToAttachMemoryRegion, "AllowToAttachMemoryRegion() error -11"}}) {
        PlatformWorld world;
        const host::ObjectId self = world.Boot();
        world.Kernel().Faults().FailGate(self, c.gate, 1, host::kOutOfMemory);
        int32_t region = -1;
        VCommandVectorData* record = nullptr;
        EXPECT_EQ(VELOR::NewCommandVectorData(12, &region, &record), 5);
        // The whole output is compared, so a second line would fail the test too. The -11 in the
        // text is the value of kOutOfMemory.
        EXPECT_EQ(world.LoggerOutput(),
                  std::string("[PlatformProgram,prio:1] VELOR::NewCommandVectorData() : ") +
                      c.logged + "\n");
    }
}

TEST(VelorCommandVectorTest, ACountOrOutPointerThatCannotBeUsedCreatesNothing) {
    PlatformWorld world;
    world.Boot();
    int32_t region = -1;
    VCommandVectorData* record = nullptr;
    EXPECT_EQ(VELOR::NewCommandVectorData(-1, &region, &record), 4);
    EXPECT_EQ(VELOR::NewCommandVectorData(VELOR::kMaxInfoRecords + 1, &region, &record), 4);
    EXPECT_EQ(VELOR::NewCommandVectorData(1, nullptr, &record), 4);
    EXPECT_EQ(VELOR::NewCommandVectorData(1, &region, nullptr), 4);
    // No region exists after any of the four calls, which shows that the arguments are checked
    // before creation and nothing has to be undone.
    EXPECT_EQ(world.Kernel().Regions().RegionCount(), 0u);
}

}  // namespace
