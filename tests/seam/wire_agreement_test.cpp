// One golden message per record, written by the object's record and by the host's own view of
// it, and each side reading back the other's; the layouts themselves are held equal at compile
// time in layout_agreement.cpp.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "behavior/ready_event.h"
#include "comm/connection_messages.h"
#include "comm/vnotify_message.h"
#include "golden_bytes.h"
#include "platform/command_vector_data.h"
#include "platform/service_manager_proxy.h"
#include "platform/system_log.h"
#include "platform/velor.h"
#include "platform/virtual_robot_proxy.h"
#include "rtsupport/fs_requests.h"
#include "runtime/lifecycle_event.h"
#include "runtime/reply_record.h"
#include "runtime/service_entry.h"
#include "wire/command_vector_records.h"
#include "wire/connection_records.h"
#include "wire/fs_records.h"
#include "wire/system_object_records.h"

namespace {

namespace wire = host::wire;
namespace fs = host::fs;
namespace cv = host::effector;
namespace rt = rtsupport;
using seam::BytesOf;
using seam::Golden;
using seam::RecordFrom;

// Each side writes the golden message from its own record, and reads the other's message into
// the record it wrote itself; of a record sent in part, only the golden message's bytes travel.
template <typename Object, typename Host>
void ExpectOneMessage(const Object& object, const Host& host, const Golden& golden) {
    // The golden length decides how much is compared and sent, so a golden message must not be
    // longer than either record: BytesOf reads that many bytes from the record's start without a
    // check.
    const std::vector<uint8_t>& bytes = golden.Bytes();
    EXPECT_EQ(BytesOf(object, bytes.size()), bytes) << "the object's record";
    EXPECT_EQ(BytesOf(host, bytes.size()), bytes) << "the host's record";
    // This comparison covers the whole host record and not only the golden bytes. RecordFrom
    // leaves the rest zero, so whatever the caller's record holds beyond the golden length must be
    // zero too, or the golden message must run to the record's end.
    EXPECT_EQ(BytesOf(RecordFrom<Host>(BytesOf(object, bytes.size()))), BytesOf(host))
        << "the host reads the object's message";
    EXPECT_EQ(BytesOf(RecordFrom<Object>(BytesOf(host, bytes.size()))), BytesOf(object))
        << "the object reads the host's message";
}

// The name has 33 characters, so in a 128-byte field Golden::Text adds 95 zeros. The records start
// with an empty name, which leaves the same zeros behind what strcpy writes.
constexpr char kSubject[] = "StanceDrill.Command.JointAngles.S";

TEST(WireAgreementTest, SubjectAndObserverRecords) {
    ::ConnectRequest connect{TypeConnectRequest, ConnectObserverCommand, {7, 3}, {}};
    std::strcpy(connect.name, kSubject);
    wire::ConnectRequest hostConnect{wire::kTypeConnectRequest, wire::kConnect, {7, 3}, {}};
    std::strcpy(hostConnect.name, kSubject);
    ExpectOneMessage(connect, hostConnect,
                     Golden().Word(6).Word(0).Word(7).Word(3).Text(kSubject, 128));

    ::ControlMessage control{TypeControlMessage, AddObserver, {9, 21}, 1, 2, 3, {}};
    std::strcpy(control.name, kSubject);
    wire::ControlMessage hostControl{
        wire::kTypeControlMessage, wire::kAddObserver, {9, 21}, 1, 2, 3, {}};
    std::strcpy(hostControl.name, kSubject);
    ExpectOneMessage(
        control, hostControl,
        Golden().Word(12).Word(7).Word(9).Word(21).Word(1).Word(2).Word(3).Text(kSubject, 128));

    ExpectOneMessage(
        ::ControlReplyMessage{TypeControlReplyMessage, 0, {7, 5}, LevelCurrent},
        wire::ControlReplyMessage{wire::kTypeControlReplyMessage, 0, {7, 5}, wire::kLevelCurrent},
        Golden().Word(13).Word(0).Word(7).Word(5).Word(4));

    ::NotifyBatch batch{TypeNotifyBatch, {7, 5}, 2, 1, {{11, 40, 64, 100}, {12, 41, 0, 8}}};
    wire::NotifyBatch hostBatch{
        wire::kTypeNotifyBatch, {7, 5}, 2, 1, {{11, 40, 64, 100}, {12, 41, 0, 8}}};
    // Two entries are filled, so the message is 16 + 2 * 16 = 48 bytes and not the full record.
    // The halves 2 and 1 become the bytes 02 00 01 00, which a swap of count and units would turn
    // into 01 00 02 00.
    ExpectOneMessage(batch, hostBatch,
                     Golden()
                         .Word(262)
                         .Word(7)
                         .Word(5)
                         .Half(2)
                         .Half(1)
                         .Word(11)
                         .Word(40)
                         .Word(64)
                         .Word(100)
                         .Word(12)
                         .Word(41)
                         .Word(0)
                         .Word(8));

    ::ReadyReport ready{TypeReadyReport, KindReady, {9, 21}, 2, {11, 12}};
    wire::ReadyReport hostReady{wire::kTypeReadyReport, wire::kKindReady, {9, 21}, 2, {11, 12}};
    // The type 261, the kind 3, the entry, the count 2 and two tokens make 28 bytes. Tokens beyond
    // the count stay zero in both records and do not travel.
    ExpectOneMessage(ready, hostReady,
                     Golden().Word(261).Word(3).Word(9).Word(21).Word(2).Word(11).Word(12));

    ::ReadyReportV10 readyV10{TypeReadyReportV10, KindNotReady, {9, 21}, 1, {{40, 64}}};
    wire::ReadyReportV10 hostReadyV10{
        wire::kTypeReadyReportV10, wire::kKindNotReady, {9, 21}, 1, {{40, 64}}};
    // The old report carries a region and an offset for its item where the current one carries a
    // token, so one item takes 8 bytes and the message is again 28.
    ExpectOneMessage(readyV10, hostReadyV10,
                     Golden().Word(14).Word(4).Word(9).Word(21).Word(1).Word(40).Word(64));

    ExpectOneMessage(::ReplyRecord{ReplyRecord::kTag, 0}, wire::ReplyRecord{wire::kTypeReplyTag, 0},
                     Golden().Word(2).Word(0));
}

TEST(WireAgreementTest, TheOldLevelsNotifyMessageAndTheReadyEventReadWhatTheHostWrites) {
    VNotifyMessage message;
    message.SetSender({7, 5});
    // SetData(40, 64) has to produce one 12-byte item of three words: the item type 2, then 40 and
    // 64. The golden message has it after the count 1 and the byte length 12, so the whole message
    // is 32 bytes.
    ASSERT_EQ(message.SetData(40, 64), 0);
    const Golden golden =
        Golden().Word(15).Word(7).Word(5).Word(1).Word(12).Word(2).Word(40).Word(64);
    ASSERT_EQ(message.Size(), golden.Bytes().size());
    EXPECT_EQ(BytesOf(message, message.Size()), golden.Bytes());

    wire::NotifyMessageV10 hostMessage{wire::kTypeNotifyMessageV10, {7, 5}, 1, 12, {}};
    const int32_t item[3] = {wire::kItemRegion, 40, 64};
    // The host record is given its item as raw bytes, so the count 1 and the length 12 in the
    // initializer above have to describe these three words by hand.
    std::memcpy(hostMessage.items, item, sizeof item);
    EXPECT_EQ(BytesOf(hostMessage, golden.Bytes().size()), golden.Bytes());
    const VNotifyMessage read = VNotifyMessage::From(&hostMessage);
    EXPECT_EQ(read.Sender(), (ServiceEntry{7, 5}));
    EXPECT_EQ(read.ItemCount(), 1);
    EXPECT_EQ(read.ItemBytes(), 12);
    EXPECT_EQ(std::memcmp(read.Items(), item, sizeof item), 0);

    // The behavior's ready entry reads the host effector's report with the layer's own record.
    uint8_t received[256] = {};
    const wire::ReadyReport report{wire::kTypeReadyReport, wire::kKindNotReady, {9, 21}, 0, {}};
    // With a count of 0 only the 20 bytes before the tokens are copied; the rest of the buffer
    // stays zero. Both predicates are tested below, so a not-ready report must be recognised and
    // must not pass for a ready one.
    std::memcpy(received, &report, wire::ReadyReportSize(0));
    const ReadyEvent event(received);
    EXPECT_EQ(event.ObserverEntry(), (ServiceEntry{9, 21}));
    EXPECT_TRUE(event.IsNotReady());
    EXPECT_FALSE(event.IsReady());
}

TEST(WireAgreementTest, TheLifecycleEventTheKernelSendsIsReadByTheObject) {
    uint8_t received[256] = {};
    const wire::LifecycleEvent sent{wire::kStart, 17, 2, 0};
    std::memcpy(received, &sent, sizeof sent);
    EXPECT_EQ(BytesOf(sent), Golden().Word(1).Word(17).Word(2).Word(0).Bytes());
    const LifecycleEvent event(received);
    EXPECT_EQ(event.WordA(), 17);
    EXPECT_EQ(event.WordB(), 2);
    // Body() must point into the received buffer itself, 12 bytes in, and not to a copy. So the
    // buffer has to outlive the use of that pointer.
    EXPECT_EQ(event.Body(), received + offsetof(wire::LifecycleEvent, zero));  // the body follows
}

TEST(WireAgreementTest, ServiceManagerAndLoggerRecords) {
    ::ServiceRegistrationRequest registration;
    // Only the entry and the name are set; the type comes from the record's own default, which the
    // golden 9 confirms. The name must start out zeroed as well, or the bytes after the text would
    // differ.
    registration.entry = {7, 3};
    std::strcpy(registration.name, kSubject);
    wire::ServiceRegistrationRequest hostRegistration{wire::kRegisterServiceType, {7, 3}, {}};
    std::strcpy(hostRegistration.name, kSubject);
    ExpectOneMessage(registration, hostRegistration,
                     Golden().Word(9).Word(7).Word(3).Text(kSubject, 128));

    ::ServiceCleanUpRequest cleanUp;
    cleanUp.objectId = 7;
    ExpectOneMessage(cleanUp, wire::ServiceCleanUpRequest{wire::kCleanUpServicesType, 7},
                     Golden().Word(4).Word(7));
    ExpectOneMessage(::ServiceConnectionRequest{}, wire::ServiceConnectionRequest{0},
                     Golden().Word(0));

    ::LogRecord log;
    log.sender = 7;
    // The object uses its named priority and the host a literal -1, so the golden message also
    // fixes the value, sent as FF FF FF FF.
    log.priority = kLogPriorityLine;
    std::strcpy(log.text, "standing");
    wire::LogRecord hostLog{wire::kLogRecordType, 7, -1, {}};
    std::strcpy(hostLog.text, "standing");
    ExpectOneMessage(log, hostLog, Golden().Word(12).Word(7).Word(-1).Text("standing", 244));
}

TEST(WireAgreementTest, VirtualRobotRecords) {
    constexpr char kLocator[] = "PRM:/r4/c1-Joint2:41";
    ::OpenPrimitiveRequest open;
    std::strcpy(open.locator, kLocator);
    wire::OpenPrimitiveRequest hostOpen{wire::kOpenPrimitiveType, {}};
    std::strcpy(hostOpen.locator, kLocator);
    ExpectOneMessage(open, hostOpen, Golden().Word(1024).Text(kLocator, 128));

    ::OpenPrimitiveReply opened;
    opened.status = 0;
    opened.primitiveId = 0x100;
    ExpectOneMessage(opened, wire::OpenPrimitiveReply{wire::kOpenPrimitiveReplyType, 0, 0x100},
                     Golden().Word(1025).Word(0).Word(0x100));

    ::PrimitiveMessage primitive;
    // status is left at the object's default, which has to be 1 to match the host record and the
    // golden second word.
    primitive.code = VELOR::kReadJointValue;
    primitive.pair = {5, 6};
    primitive.requestId = 3;
    primitive.payloadSize = 4;
    const int32_t id = 0x100;
    // payloadSize 4 counts this one word. The golden message covers the whole payload field all
    // the same, 4 + 188 = 192 bytes after the eight words in front, 224 in total.
    std::memcpy(primitive.payload, &id, sizeof id);
    wire::PrimitiveMessage hostPrimitive{
        wire::kPrimitiveType, 1, wire::kReadJointValue, {5, 6}, 3, 4, 0, {}};
    std::memcpy(hostPrimitive.payload, &id, sizeof id);
    ExpectOneMessage(primitive, hostPrimitive,
                     Golden()
                         .Word(1027)
                         .Word(1)
                         .Word(14)
                         .Word(5)
                         .Word(6)
                         .Word(3)
                         .Word(4)
                         .Word(0)
                         .Word(0x100)
                         .Zeros(188));

    ExpectOneMessage(VELOR::ServoParameters{0x100, {1, 2, 3, 4, 5, 6}},
                     wire::ServoParameters{0x100, {1, 2, 3, 4, 5, 6}},
                     Golden().Word(0x100).Half(1).Half(2).Half(3).Half(4).Half(5).Half(6));

    // A negative value checks the sign: -523599 is 0xFFF802B1 as 32 bits, so the first bytes are
    // B1 02 F8 FF.
    ExpectOneMessage(::VJointValue{-523599, {0, 0, 0}}, wire::JointValue{-523599, {0, 0, 0}},
                     Golden().Word(-523599).Zeros(12));

    ::RobotWordRequest word;
    word.word = 42;
    ExpectOneMessage(word, wire::RobotWordRequest{wire::kWordRequestType, 1, 42},
                     Golden().Word(1025).Word(1).Word(42));

    ::RobotItemsMessage items;
    items.pair = {5, 6};
    items.requestId = 3;
    items.count = 1;
    items.items[0] = {{1, 2, 3, 4}};
    wire::RobotItemsMessage hostItems{wire::kItemsRequestType, {5, 6}, 3, 1, {{{1, 2, 3, 4}}}};
    // Unused items are not zero, so they cannot be left out of the golden message: this loop and
    // the one below write a first word of 1 and twelve zero bytes for the items from index 1 on.
    for (int32_t i = 1; i < wire::kMaxRequestItems; ++i) {
        hostItems.items[i] = {{1, 0, 0, 0}};  // the object's preset of an unused item
    }
    Golden golden =
        Golden().Word(1026).Word(5).Word(6).Word(3).Word(1).Word(1).Word(2).Word(3).Word(4);
    for (int32_t i = 1; i < wire::kMaxRequestItems; ++i) {
        golden.Word(1).Zeros(12);
    }
    ExpectOneMessage(items, hostItems, golden);
}

TEST(WireAgreementTest, CommandVectorRecords) {
    constexpr int32_t kRegion = 40;
    ::VCommandVectorHeader header{kRegion, 0,  64, 4096, VCommandVectorData::kKind, 192, 32, 12,
                                  11,      -1, {}, {}};
    // The host side spells the kind as 1024, which pins the value of VCommandVectorData::kKind
    // used in the object's header above.
    cv::CommandVectorHeader hostHeader{kRegion, 0, 64, 4096, 1024, 192, 32, 12, 11, -1, {}, {}};
    // Ten words, then 12 + 140 zeros for reserved2 and unused, give 192 bytes, the same number as
    // infoOffset: the first info record begins right behind the header.
    ExpectOneMessage(header, hostHeader,
                     Golden()
                         .Word(kRegion)
                         .Word(0)
                         .Word(64)
                         .Word(4096)
                         .Word(1024)
                         .Word(192)
                         .Word(32)
                         .Word(12)
                         .Word(11)
                         .Word(-1)
                         .Zeros(12 + 140));

    // The numbers continue the header's: 192 + 12 * 32 = 576 is the first byte behind its twelve
    // info records, and 16 frames of 8 bytes take 128.
    ExpectOneMessage(
        ::VCommandInfo{VCommandVectorData::kCommandJointAngles, 0x100, -1, 16, 8, 576, 128, 0},
        cv::CommandInfo{cv::kJointAngleCommand, 0x100, -1, 16, 8, 576, 128, 0},
        Golden().Word(259).Word(0x100).Word(-1).Word(16).Word(8).Word(576).Word(128).Word(0));

    ExpectOneMessage(::VCommandFrame{-523599, 0}, cv::CommandFrame{-523599, 0},
                     Golden().Word(-523599).Word(0));
}

TEST(WireAgreementTest, FileSystemRecords) {
    // The two flags combine to 258. Without a type word the path comes first, and the three words
    // follow from byte 128.
    rt::FsOpenRequest open{{}, rt::kFsAccessReadWrite | rt::kFsCreate, 40, 4096};
    std::strcpy(open.path, "/data/log.txt");
    fs::OpenRequest hostOpen{{}, fs::kAccessReadWrite | fs::kCreate, 40, 4096};
    std::strcpy(hostOpen.path, "/data/log.txt");
    ExpectOneMessage(open, hostOpen,
                     Golden().Text("/data/log.txt", 128).Word(258).Word(40).Word(4096));
    ExpectOneMessage(rt::FsOpenReply{0, 3}, fs::OpenReply{fs::kOk, 3}, Golden().Word(0).Word(3));
    ExpectOneMessage(rt::FsCloseRequest{3}, fs::CloseRequest{3}, Golden().Word(3));
    ExpectOneMessage(rt::FsCloseReply{4}, fs::CloseReply{fs::kBadHandle}, Golden().Word(4));
    ExpectOneMessage(rt::FsTransferRequest{3, 0, 100}, fs::TransferRequest{3, 0, 100},
                     Golden().Word(3).Word(0).Word(100));
    ExpectOneMessage(rt::FsTransferReply{0, 99}, fs::TransferReply{fs::kOk, 99},
                     Golden().Word(0).Word(99));
    rt::FsStatRequest stat{};
    std::strcpy(stat.path, "/data");
    fs::StatRequest hostStat{};
    std::strcpy(hostStat.path, "/data");
    ExpectOneMessage(stat, hostStat, Golden().Text("/data", 128));
    // 0644 is octal in the records and in the golden message alike: 420, or A4 01 00 00 as bytes.
    // The directory flag is a single byte, and three zeros complete the 16 bytes.
    ExpectOneMessage(rt::FsStatReply{0, 512, 0644, 1, {}}, fs::StatReply{fs::kOk, 512, 0644, 1, {}},
                     Golden().Word(0).Word(512).Word(0644).Byte(1).Zeros(3));
    ExpectOneMessage(rt::FsSeekRequest{3, -8, 2}, fs::SeekRequest{3, -8, 2},
                     Golden().Word(3).Word(-8).Word(2));
    ExpectOneMessage(rt::FsSeekReply{0, 92}, fs::SeekReply{fs::kOk, 92}, Golden().Word(0).Word(92));
}

// What a short message did not carry reads as zero, and no bytes at all (a span with no data
// pointer) read nothing.
TEST(WireAgreementTest, TheHostReadsWhatAShortMessageDidNotCarryAsZero) {
    const std::vector<uint8_t> two = Golden().Word(12).Word(7).Bytes();  // type and command
    const auto partial = wire::Read<wire::ControlMessage>(two);
    EXPECT_EQ(partial.type, wire::kTypeControlMessage);
    EXPECT_EQ(partial.command, wire::kAddObserver);
    // observerNotify begins at byte 8, directly behind the two words that were sent, so this is
    // the first field to be filled with zero.
    EXPECT_EQ(partial.observerNotify.objectId, 0);
    const auto none = wire::Read<wire::ControlMessage>(std::span<const uint8_t>{});
    EXPECT_EQ(none.type, 0);
    EXPECT_EQ(none.name[0], '\0');
}

}  // namespace
