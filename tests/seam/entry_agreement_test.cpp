// The system entry table against the object's side: every entry the object calls is a row of the
// table at the selector the object calls it by, with the request and answer records the object
// sends and reads, and every row of a system object the object calls is one it knows.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/object_manager_proxy.h"
#include "platform/service_manager_proxy.h"
#include "platform/system_log.h"
#include "platform/virtual_robot_proxy.h"
#include "rtsupport/fs_requests.h"
#include "runtime/reply_record.h"
#include "wire/system_entries.h"

namespace {

namespace wire = host::wire;
namespace rt = rtsupport;

// How the object calls an entry: the selector and the sizes of what it sends and reads back.
struct ObjectSide {
    std::string_view object;
    std::string_view entry;
    uint32_t selector;
    std::size_t request;
    std::size_t reply;
};

constexpr ObjectSide kObjectSide[] = {
    {wire::kServiceManager, "RegisterServiceEntry", kRegisterServiceEntryCode,
     sizeof(::ServiceRegistrationRequest), sizeof(::ReplyRecord)},
    {wire::kServiceManager, "CleanUpServiceEntriesOf", kCleanUpServiceEntriesCode,
     sizeof(::ServiceCleanUpRequest), sizeof(::ReplyRecord)},
    {wire::kServiceManager, "Connect", kConnectCode, sizeof(::ServiceConnectionRequest),
     sizeof(::ReplyRecord)},
    {wire::kServiceManager, "Disconnect", kDisconnectCode, sizeof(::ServiceConnectionRequest),
     sizeof(::ReplyRecord)},
    {wire::kObjectManager, "ObjectManagerEntry", VObjectManagerProxy::kSelector, 0,
     sizeof(::ReplyRecord)},
    {wire::kSystemLogger, "Log", kLogRequestCode, sizeof(::LogRecord), sizeof(::ReplyRecord)},
    {wire::kVirtualRobot, "OpenPrimitive", kOpenPrimitiveSelector, sizeof(::OpenPrimitiveRequest),
     sizeof(::OpenPrimitiveReply)},
    {wire::kVirtualRobot, "WordRequest", kRobotWordSelector, sizeof(::RobotWordRequest),
     sizeof(::ReplyRecord)},
    {wire::kVirtualRobot, "ItemsRequest", kRobotItemsFirstSelector, sizeof(::RobotItemsMessage),
     sizeof(::ReplyRecord)},
    {wire::kVirtualRobot, "ItemsRequest", kRobotItemsFirstSelector + 1, sizeof(::RobotItemsMessage),
     sizeof(::ReplyRecord)},
    {wire::kVirtualRobot, "ItemsRequest", kRobotItemsLastSelector, sizeof(::RobotItemsMessage),
     sizeof(::ReplyRecord)},
    {wire::kVirtualRobot, "CallPrimitive", kCallPrimitiveSelector, sizeof(::PrimitiveMessage),
     sizeof(::PrimitiveMessage)},
    {wire::kVirtualRobot, "PayloadRequest", kRobotPayloadSelector, sizeof(::PrimitiveMessage),
     sizeof(::ReplyRecord)},
    {wire::kFileSystemManager, "Open", rt::kFsOpen, sizeof(rt::FsOpenRequest),
     sizeof(rt::FsOpenReply)},
    {wire::kFileSystemManager, "Close", rt::kFsClose, sizeof(rt::FsCloseRequest),
     sizeof(rt::FsCloseReply)},
    {wire::kFileSystemManager, "Read", rt::kFsRead, sizeof(rt::FsTransferRequest),
     sizeof(rt::FsTransferReply)},
    {wire::kFileSystemManager, "Write", rt::kFsWrite, sizeof(rt::FsTransferRequest),
     sizeof(rt::FsTransferReply)},
    {wire::kFileSystemManager, "Stat", rt::kFsStat, sizeof(rt::FsStatRequest),
     sizeof(rt::FsStatReply)},
    {wire::kFileSystemManager, "Seek", rt::kFsSeek, sizeof(rt::FsSeekRequest),
     sizeof(rt::FsSeekReply)},
};

TEST(EntryAgreementTest, EveryEntryTheObjectCallsIsARowWithItsSelectorAndRecords) {
    for (const ObjectSide& side : kObjectSide) {
        SCOPED_TRACE(std::string(side.object) + "." + std::string(side.entry));
        const wire::SystemEntry* row = wire::FindSystemEntry(side.object, side.selector);
        ASSERT_NE(row, nullptr) << "no row at selector " << side.selector;
        EXPECT_EQ(row->name, side.entry);
        EXPECT_EQ(wire::RecordSize(row->request), side.request);
        EXPECT_EQ(wire::RecordSize(row->reply), side.reply);
    }
}

// A system object the object has no proxy for is the host's alone: nothing here to agree with.
TEST(EntryAgreementTest, EveryRowOfAnObjectTheObjectCallsIsOneItKnows) {
    const auto speaksTo = [](std::string_view object) {
        for (const ObjectSide& side : kObjectSide) {
            if (side.object == object) {
                return true;
            }
        }
        return false;
    };
    for (const wire::SystemEntry& row : wire::kSystemEntries) {
        if (row.request == wire::Record::ConnectionMessage || !speaksTo(row.object)) {
            continue;  // the effector's observer end is reached only through connections
        }
        bool known = false;
        for (const ObjectSide& side : kObjectSide) {
            known = known || (side.object == row.object && side.selector == row.selector);
        }
        EXPECT_TRUE(known) << row.object << " selector " << row.selector << " (" << row.name << ")";
    }
}

}  // namespace
