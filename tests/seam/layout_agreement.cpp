// The object's records and the host's own view of them lay out one set of bytes: every record has
// the same size on both sides and every field the same offset and width, and the type words,
// commands and limits they share have the same values. Built with the seam's tests, and on its own
// in the object-only builds (32-bit among them).
#include <cstddef>
#include <cstdint>

#include "comm/connection_messages.h"
#include "comm/vnotify_message.h"
#include "platform/command_vector_data.h"
#include "platform/service_manager_proxy.h"
#include "platform/system_log.h"
#include "platform/velor.h"
#include "platform/virtual_robot_proxy.h"
#include "rtsupport/fs_requests.h"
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

// Equal sizes catch what field checks miss: a member added on one side only, or different padding
// at the end. Records in arrays, such as NotifyBatchEntry, also need it, since the size is the
// step from one element to the next.
#define SAME_SIZE(Object, Host) \
    static_assert(sizeof(Object) == sizeof(Host), #Object " and " #Host " differ in size")

// Offset and width are compared, not type, so an int32_t against a uint32_t passes while a 16-bit
// field against a 32-bit one at the same offset fails. offsetof needs members this file can reach,
// so private fields cannot be checked this way.
#define SAME_FIELD(Object, Host, field)                               \
    static_assert(offsetof(Object, field) == offsetof(Host, field) && \
                      sizeof(Object::field) == sizeof(Host::field),   \
                  #Object "::" #field " does not lie where the host reads it")

// Both operands are widened to int64_t first, so constants of different integer or enum types
// compare by value: a signed -1 against an unsigned 32-bit 0xFFFFFFFF fails as -1 against
// 4294967295 instead of converting to equal.
#define SAME_VALUE(object, host)                                              \
    static_assert(static_cast<int64_t>(object) == static_cast<int64_t>(host), \
                  #object " is not " #host " on the host")

// Records every side shares.
SAME_SIZE(::ServiceEntry, wire::ServiceEntry);
// A field check on a nested record sees only its start and its total of 8 bytes. Swapped objectId
// and selector would pass in ConnectRequest or NotifyBatch, so their order is held here once for
// the records that embed an entry.
SAME_FIELD(::ServiceEntry, wire::ServiceEntry, objectId);
SAME_FIELD(::ServiceEntry, wire::ServiceEntry, selector);
SAME_SIZE(::ReplyRecord, wire::ReplyRecord);
SAME_FIELD(::ReplyRecord, wire::ReplyRecord, tag);
SAME_FIELD(::ReplyRecord, wire::ReplyRecord, status);
// The object has two names for the reply tag, this one and TypeConnectReplyTag below; both are
// tied to the same host constant, so they cannot drift apart from each other either.
SAME_VALUE(::ReplyRecord::kTag, wire::kTypeReplyTag);

// Subject and observer.
SAME_SIZE(::ConnectRequest, wire::ConnectRequest);
SAME_FIELD(::ConnectRequest, wire::ConnectRequest, type);
SAME_FIELD(::ConnectRequest, wire::ConnectRequest, command);
SAME_FIELD(::ConnectRequest, wire::ConnectRequest, subjectControl);
SAME_FIELD(::ConnectRequest, wire::ConnectRequest, name);
SAME_SIZE(::ControlMessage, wire::ControlMessage);
SAME_FIELD(::ControlMessage, wire::ControlMessage, type);
SAME_FIELD(::ControlMessage, wire::ControlMessage, command);
SAME_FIELD(::ControlMessage, wire::ControlMessage, observerNotify);
// skip, minUnits and maxUnits are neighbours of one width, at 16, 20 and 24, so only their offsets
// tell them apart; exchanging two on one side would leave the size of the record unchanged.
SAME_FIELD(::ControlMessage, wire::ControlMessage, skip);
SAME_FIELD(::ControlMessage, wire::ControlMessage, minUnits);
SAME_FIELD(::ControlMessage, wire::ControlMessage, maxUnits);
SAME_FIELD(::ControlMessage, wire::ControlMessage, name);
SAME_SIZE(::ControlReplyMessage, wire::ControlReplyMessage);
SAME_FIELD(::ControlReplyMessage, wire::ControlReplyMessage, type);
SAME_FIELD(::ControlReplyMessage, wire::ControlReplyMessage, status);
SAME_FIELD(::ControlReplyMessage, wire::ControlReplyMessage, subjectReady);
SAME_FIELD(::ControlReplyMessage, wire::ControlReplyMessage, level);
SAME_SIZE(::NotifyBatchEntry, wire::NotifyBatchEntry);
SAME_FIELD(::NotifyBatchEntry, wire::NotifyBatchEntry, token);
SAME_FIELD(::NotifyBatchEntry, wire::NotifyBatchEntry, regionId);
SAME_FIELD(::NotifyBatchEntry, wire::NotifyBatchEntry, dataOffset);
SAME_FIELD(::NotifyBatchEntry, wire::NotifyBatchEntry, dataSize);
SAME_SIZE(::NotifyBatch, wire::NotifyBatch);
SAME_FIELD(::NotifyBatch, wire::NotifyBatch, type);
SAME_FIELD(::NotifyBatch, wire::NotifyBatch, subjectReady);
// count and units are 16-bit halves of one word, at 12 and 14, which puts entries at 16. Widening
// either on one side would move the entries behind it.
SAME_FIELD(::NotifyBatch, wire::NotifyBatch, count);
SAME_FIELD(::NotifyBatch, wire::NotifyBatch, units);
SAME_FIELD(::NotifyBatch, wire::NotifyBatch, entries);
SAME_SIZE(::ReadyReport, wire::ReadyReport);
SAME_FIELD(::ReadyReport, wire::ReadyReport, type);
SAME_FIELD(::ReadyReport, wire::ReadyReport, kind);
SAME_FIELD(::ReadyReport, wire::ReadyReport, observerNotify);
SAME_FIELD(::ReadyReport, wire::ReadyReport, count);
// tokens starts at 20, after the type, the kind, the 8-byte entry and the count. The width
// compared is that of the full array, although a report can be sent only as long as its count
// needs.
SAME_FIELD(::ReadyReport, wire::ReadyReport, tokens);
SAME_SIZE(::RegionPair, wire::RegionPair);
SAME_FIELD(::RegionPair, wire::RegionPair, regionId);
SAME_FIELD(::RegionPair, wire::RegionPair, dataOffset);
SAME_SIZE(::ReadyReportV10, wire::ReadyReportV10);
SAME_FIELD(::ReadyReportV10, wire::ReadyReportV10, type);
SAME_FIELD(::ReadyReportV10, wire::ReadyReportV10, kind);
SAME_FIELD(::ReadyReportV10, wire::ReadyReportV10, observerNotify);
SAME_FIELD(::ReadyReportV10, wire::ReadyReportV10, count);
SAME_FIELD(::ReadyReportV10, wire::ReadyReportV10, pairs);
// The old level's notify message keeps its fields private: its size and item area here, its field
// offsets in the round trip below.
SAME_SIZE(::VNotifyMessage, wire::NotifyMessageV10);
SAME_VALUE(::VNotifyMessage::kItemArea, wire::kNotifyItemArea);
// A batch filled to the limit must be exactly as long as the host's whole record; otherwise the
// two sides would disagree on where the last entries end.
SAME_VALUE(sizeof(wire::NotifyBatch), ::NotifyBatch::SizeFor(kMaxNotifyEntries));
// Three entries give 16 + 3 * 16 = 64 bytes; in the next two lines three tokens give 20 + 3 * 4 =
// 32 and three pairs 20 + 3 * 8 = 44. A small count shows that the formulas agree on short
// messages too.
SAME_VALUE(wire::NotifyBatchSize(3), ::NotifyBatch::SizeFor(3));
SAME_VALUE(wire::ReadyReportSize(3), ::ReadyReport::SizeFor(3));
SAME_VALUE(wire::ReadyReportV10Size(3), ::ReadyReportV10::SizeFor(3));

SAME_VALUE(TypeConnectReplyTag, wire::kTypeReplyTag);
SAME_VALUE(TypeConnectRequest, wire::kTypeConnectRequest);
SAME_VALUE(TypeControlMessage, wire::kTypeControlMessage);
SAME_VALUE(TypeControlReplyMessage, wire::kTypeControlReplyMessage);
// The levels differ in the first word: 14 for this report and 15 for the old notify message,
// against 261 and 262 for the current pair. Equal values on both sides let a receiver choose the
// layout before it reads further.
SAME_VALUE(TypeReadyReportV10, wire::kTypeReadyReportV10);
SAME_VALUE(TypeVNotifyMessage, wire::kTypeNotifyMessageV10);
SAME_VALUE(TypeOldControlMessage, wire::kTypeOldControlMessage);
SAME_VALUE(TypeOldReadyMessage, wire::kTypeOldReadyMessage);
SAME_VALUE(TypeReadyReport, wire::kTypeReadyReport);
SAME_VALUE(TypeNotifyBatch, wire::kTypeNotifyBatch);
SAME_VALUE(ConnectObserverCommand, wire::kConnect);
SAME_VALUE(DisconnectObserverCommand, wire::kDisconnect);
SAME_VALUE(AddObserverV10, wire::kAddObserverV10);
SAME_VALUE(RemoveObserverV10, wire::kRemoveObserverV10);
SAME_VALUE(AddObserverLocal, wire::kAddObserverLocal);
SAME_VALUE(RemoveObserverLocal, wire::kRemoveObserverLocal);
SAME_VALUE(AddObserver, wire::kAddObserver);
SAME_VALUE(RemoveObserver, wire::kRemoveObserver);
SAME_VALUE(KindReady, wire::kKindReady);
SAME_VALUE(KindNotReady, wire::kKindNotReady);
SAME_VALUE(LevelV10, wire::kLevelV10);
SAME_VALUE(LevelCurrent, wire::kLevelCurrent);
SAME_VALUE(ItemInline, wire::kItemInline);
SAME_VALUE(ItemRegion, wire::kItemRegion);
SAME_VALUE(kConnectNameField, wire::kNameField);
SAME_VALUE(kMaxNotifyEntries, wire::kMaxNotifyEntries);
SAME_VALUE(kMaxReadyTokens, wire::kMaxReadyTokens);
SAME_VALUE(kMaxReadyPairs, wire::kMaxReadyPairs);

// The service manager and the logger.
SAME_SIZE(::ServiceRegistrationRequest, wire::ServiceRegistrationRequest);
SAME_FIELD(::ServiceRegistrationRequest, wire::ServiceRegistrationRequest, type);
SAME_FIELD(::ServiceRegistrationRequest, wire::ServiceRegistrationRequest, entry);
SAME_FIELD(::ServiceRegistrationRequest, wire::ServiceRegistrationRequest, name);
SAME_SIZE(::ServiceCleanUpRequest, wire::ServiceCleanUpRequest);
SAME_FIELD(::ServiceCleanUpRequest, wire::ServiceCleanUpRequest, type);
SAME_FIELD(::ServiceCleanUpRequest, wire::ServiceCleanUpRequest, objectId);
SAME_SIZE(::ServiceConnectionRequest, wire::ServiceConnectionRequest);
SAME_FIELD(::ServiceConnectionRequest, wire::ServiceConnectionRequest, type);
SAME_VALUE(::ServiceRegistrationRequest::kType, wire::kRegisterServiceType);
SAME_VALUE(::ServiceCleanUpRequest::kType, wire::kCleanUpServicesType);
SAME_VALUE(kNameFieldSize, wire::kNameField);
SAME_SIZE(::LogRecord, wire::LogRecord);
SAME_FIELD(::LogRecord, wire::LogRecord, type);
SAME_FIELD(::LogRecord, wire::LogRecord, sender);
SAME_FIELD(::LogRecord, wire::LogRecord, priority);
SAME_FIELD(::LogRecord, wire::LogRecord, text);
// The value is 12, the same as TypeControlMessage, so a type word identifies a record only
// together with the object that receives it.
SAME_VALUE(::LogRecord::kType, wire::kLogRecordType);
SAME_VALUE(::LogRecord::kTextField, wire::kLogTextField);

// The virtual robot.
SAME_SIZE(::OpenPrimitiveRequest, wire::OpenPrimitiveRequest);
SAME_FIELD(::OpenPrimitiveRequest, wire::OpenPrimitiveRequest, type);
SAME_FIELD(::OpenPrimitiveRequest, wire::OpenPrimitiveRequest, locator);
SAME_SIZE(::OpenPrimitiveReply, wire::OpenPrimitiveReply);
SAME_FIELD(::OpenPrimitiveReply, wire::OpenPrimitiveReply, type);
SAME_FIELD(::OpenPrimitiveReply, wire::OpenPrimitiveReply, status);
SAME_FIELD(::OpenPrimitiveReply, wire::OpenPrimitiveReply, primitiveId);
SAME_SIZE(::VRobotPair, wire::RobotPair);
SAME_FIELD(::VRobotPair, wire::RobotPair, first);
SAME_FIELD(::VRobotPair, wire::RobotPair, second);
SAME_SIZE(::PrimitiveMessage, wire::PrimitiveMessage);
SAME_FIELD(::PrimitiveMessage, wire::PrimitiveMessage, type);
SAME_FIELD(::PrimitiveMessage, wire::PrimitiveMessage, status);
SAME_FIELD(::PrimitiveMessage, wire::PrimitiveMessage, code);
SAME_FIELD(::PrimitiveMessage, wire::PrimitiveMessage, pair);
SAME_FIELD(::PrimitiveMessage, wire::PrimitiveMessage, requestId);
SAME_FIELD(::PrimitiveMessage, wire::PrimitiveMessage, payloadSize);
// The unused word is checked like the others because it keeps the payload at 32: eight words stand
// in front, and dropping this one on one side would shift the payload to 28.
SAME_FIELD(::PrimitiveMessage, wire::PrimitiveMessage, unused);
SAME_FIELD(::PrimitiveMessage, wire::PrimitiveMessage, payload);
SAME_SIZE(::VJointValue, wire::JointValue);
SAME_FIELD(::VJointValue, wire::JointValue, value);
SAME_FIELD(::VJointValue, wire::JointValue, further);
SAME_SIZE(::RobotWordRequest, wire::RobotWordRequest);
SAME_FIELD(::RobotWordRequest, wire::RobotWordRequest, type);
SAME_FIELD(::RobotWordRequest, wire::RobotWordRequest, one);
SAME_FIELD(::RobotWordRequest, wire::RobotWordRequest, word);
SAME_SIZE(::VRobotItem, wire::RobotItem);
SAME_FIELD(::VRobotItem, wire::RobotItem, word);
SAME_SIZE(::RobotItemsMessage, wire::RobotItemsMessage);
SAME_FIELD(::RobotItemsMessage, wire::RobotItemsMessage, type);
SAME_FIELD(::RobotItemsMessage, wire::RobotItemsMessage, pair);
SAME_FIELD(::RobotItemsMessage, wire::RobotItemsMessage, requestId);
SAME_FIELD(::RobotItemsMessage, wire::RobotItemsMessage, count);
SAME_FIELD(::RobotItemsMessage, wire::RobotItemsMessage, items);
SAME_VALUE(::OpenPrimitiveRequest::kType, wire::kOpenPrimitiveType);
SAME_VALUE(::OpenPrimitiveReply::kType, wire::kOpenPrimitiveReplyType);
SAME_VALUE(::PrimitiveMessage::kType, wire::kPrimitiveType);
SAME_VALUE(::PrimitiveMessage::kPayloadSize, wire::kPayloadField);
// The value is 1025, which is also the type of the open reply: a request and a reply share one
// number, so the direction of the message has to tell them apart.
SAME_VALUE(::RobotWordRequest::kType, wire::kWordRequestType);
SAME_VALUE(::RobotItemsMessage::kType, wire::kItemsRequestType);
SAME_VALUE(::RobotItemsMessage::kMaxItems, wire::kMaxRequestItems);
SAME_SIZE(VELOR::ServoParameters, wire::ServoParameters);
SAME_FIELD(VELOR::ServoParameters, wire::ServoParameters, id);
SAME_FIELD(VELOR::ServoParameters, wire::ServoParameters, parameter);
SAME_VALUE(VELOR::kStartJointServo, wire::kStartServo);
SAME_VALUE(VELOR::kConfigureJointServo, wire::kConfigureServo);
SAME_VALUE(VELOR::kReadJointValue, wire::kReadJointValue);

// The command vector in shared memory.
SAME_SIZE(::VCommandVectorHeader, cv::CommandVectorHeader);
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, regionId);
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, reserved0);
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, recordOffset);
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, regionSize);
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, kind);
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, infoOffset);
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, infoSize);
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, infoCount);
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, dataInUse);
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, reserved1);
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, reserved2);
// Reserved and unused members count too: 40 bytes of words, 12 of reserved2 and 140 here make a
// 192-byte header, and the info records in the wire test's example start at exactly that offset.
SAME_FIELD(::VCommandVectorHeader, cv::CommandVectorHeader, unused);
SAME_SIZE(::VCommandInfo, cv::CommandInfo);
SAME_FIELD(::VCommandInfo, cv::CommandInfo, type);
SAME_FIELD(::VCommandInfo, cv::CommandInfo, primitiveId);
SAME_FIELD(::VCommandInfo, cv::CommandInfo, reserved0);
SAME_FIELD(::VCommandInfo, cv::CommandInfo, frameCount);
// The example in the wire test shows how these fields depend on each other: 12 info records of 32
// bytes after the 192-byte header put dataOffset at 576, and 16 frames of 8 bytes make a dataSize
// of 128.
SAME_FIELD(::VCommandInfo, cv::CommandInfo, frameSize);
SAME_FIELD(::VCommandInfo, cv::CommandInfo, dataOffset);
SAME_FIELD(::VCommandInfo, cv::CommandInfo, dataSize);
SAME_FIELD(::VCommandInfo, cv::CommandInfo, unused);
SAME_SIZE(::VCommandFrame, cv::CommandFrame);
SAME_FIELD(::VCommandFrame, cv::CommandFrame, value);
SAME_FIELD(::VCommandFrame, cv::CommandFrame, reserved);
SAME_VALUE(sizeof(::VCommandVectorHeader), cv::kHeaderSize);
SAME_VALUE(::VCommandVectorData::kInfoSize, cv::kInfoRecordSize);
SAME_VALUE(::VCommandVectorData::kCommandJointAngles, cv::kJointAngleCommand);
SAME_VALUE(::kFramesPerBlock, cv::kMaxFramesPerTrack);

// The file system manager.
SAME_SIZE(rt::FsOpenRequest, fs::OpenRequest);
// No type word precedes the path, so the request cannot be recognised from its bytes; the
// operation has to be told in some other way. The path fills 128 bytes, which puts flags at 128,
// regionId at 132 and bufferSize at 136.
SAME_FIELD(rt::FsOpenRequest, fs::OpenRequest, path);
SAME_FIELD(rt::FsOpenRequest, fs::OpenRequest, flags);
SAME_FIELD(rt::FsOpenRequest, fs::OpenRequest, regionId);
SAME_FIELD(rt::FsOpenRequest, fs::OpenRequest, bufferSize);
SAME_SIZE(rt::FsOpenReply, fs::OpenReply);
// The five file replies begin with the status at 0 and put any results after it, so the first word
// can be tested without knowing the rest.
SAME_FIELD(rt::FsOpenReply, fs::OpenReply, status);
SAME_FIELD(rt::FsOpenReply, fs::OpenReply, handle);
SAME_SIZE(rt::FsCloseRequest, fs::CloseRequest);
SAME_FIELD(rt::FsCloseRequest, fs::CloseRequest, handle);
SAME_SIZE(rt::FsCloseReply, fs::CloseReply);
SAME_FIELD(rt::FsCloseReply, fs::CloseReply, status);
SAME_SIZE(rt::FsTransferRequest, fs::TransferRequest);
SAME_FIELD(rt::FsTransferRequest, fs::TransferRequest, handle);
SAME_FIELD(rt::FsTransferRequest, fs::TransferRequest, reserved);
SAME_FIELD(rt::FsTransferRequest, fs::TransferRequest, count);
SAME_SIZE(rt::FsTransferReply, fs::TransferReply);
SAME_FIELD(rt::FsTransferReply, fs::TransferReply, status);
SAME_FIELD(rt::FsTransferReply, fs::TransferReply, count);
SAME_SIZE(rt::FsStatRequest, fs::StatRequest);
SAME_FIELD(rt::FsStatRequest, fs::StatRequest, path);
SAME_SIZE(rt::FsStatReply, fs::StatReply);
SAME_FIELD(rt::FsStatReply, fs::StatReply, status);
SAME_FIELD(rt::FsStatReply, fs::StatReply, size);
SAME_FIELD(rt::FsStatReply, fs::StatReply, attributes);
// One byte at 12, followed by three unused ones that fill the record to 16. Naming them makes
// those bytes a member with a defined value instead of padding, which a bytewise comparison needs.
SAME_FIELD(rt::FsStatReply, fs::StatReply, isDirectory);
SAME_FIELD(rt::FsStatReply, fs::StatReply, unused);
SAME_SIZE(rt::FsSeekRequest, fs::SeekRequest);
SAME_FIELD(rt::FsSeekRequest, fs::SeekRequest, handle);
SAME_FIELD(rt::FsSeekRequest, fs::SeekRequest, offset);
SAME_FIELD(rt::FsSeekRequest, fs::SeekRequest, whence);
SAME_SIZE(rt::FsSeekReply, fs::SeekReply);
SAME_FIELD(rt::FsSeekReply, fs::SeekReply, status);
SAME_FIELD(rt::FsSeekReply, fs::SeekReply, position);
SAME_VALUE(rt::kFsOpen, fs::kOpen);
SAME_VALUE(rt::kFsClose, fs::kClose);
SAME_VALUE(rt::kFsRead, fs::kRead);
SAME_VALUE(rt::kFsWrite, fs::kWrite);
SAME_VALUE(rt::kFsStat, fs::kStat);
SAME_VALUE(rt::kFsSeek, fs::kSeek);
SAME_VALUE(rt::kFsPathField, fs::kPathField);
SAME_VALUE(rt::kFsAccessRead, fs::kAccessRead);
SAME_VALUE(rt::kFsAccessWrite, fs::kAccessWrite);
SAME_VALUE(rt::kFsAccessReadWrite, fs::kAccessReadWrite);
// The names differ, Invalid in the object and Mask on the host, but the value has to be one, so a
// change to it must be made in both places.
SAME_VALUE(rt::kFsAccessInvalid, fs::kAccessMask);
// These combine by OR with an access mode in one flags word, 258 for read-write with create in the
// wire test, so a bit moved on one side would be read as another flag or none.
SAME_VALUE(rt::kFsAppend, fs::kAppend);
SAME_VALUE(rt::kFsCreate, fs::kCreate);
SAME_VALUE(rt::kFsTruncate, fs::kTruncate);
SAME_VALUE(rt::kFsExclusive, fs::kExclusive);

}  // namespace
