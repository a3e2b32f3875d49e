#include "system_decoders.h"

#include <array>

#include "connection_decoders.h"
#include "robot/degrees.h"
#include "robot/joint_bank.h"
#include "robot_model/robot_model.h"
#include "wire/decode.h"
#include "wire/fs_records.h"
#include "wire/system_object_records.h"

namespace host::decode {
namespace {

using namespace host::wire;

// A request that must be exactly one record long, checked before anything is read.
template <typename T>
std::optional<Decoded> WrongSize(const char* type, std::span<const uint8_t> bytes) {
    if (bytes.size() != sizeof(T)) {
        return Decoded::Problem(type, SizeProblem(bytes.size(), sizeof(T)));
    }
    return std::nullopt;
}

std::optional<Decoded> WrongTypeWord(const char* type, int32_t got, int32_t expected) {
    if (got != expected) {
        return Decoded::Problem(
            type, "type word " + std::to_string(got) + " is not " + std::to_string(expected));
    }
    return std::nullopt;
}

nlohmann::json JointJson(int32_t primitiveId) {
    nlohmann::json joint = {{"primitive", primitiveId}};
    if (const auto index = JointBank::IndexOfPrimitive(primitiveId)) {
        joint["joint"] = robot_model::kJoints[*index].name;
    }
    return joint;
}

nlohmann::json PairJson(const RobotPair& pair) {
    return nlohmann::json::array({pair.first, pair.second});
}

Decoded StatusReplyOf(std::span<const uint8_t> bytes, const DecodeContext&,
                      const Decoded& request) {
    return DecodeStatusReply(request.type + "Reply", bytes);
}

// Lifecycle events.

Decoded LifecycleEventOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    constexpr const char* type = "LifecycleEvent";
    if (auto wrong = WrongSize<LifecycleEvent>(type, bytes)) {
        return *wrong;
    }
    const auto event = RecordOf<LifecycleEvent>(bytes);
    static constexpr std::array<const char*, 4> kEvents = {"initialise", "start", "stop",
                                                           "destroy"};
    nlohmann::json code = event.code;
    if (event.code >= 0 && event.code < static_cast<int32_t>(kEvents.size())) {
        code = kEvents[static_cast<std::size_t>(event.code)];
    }
    return Decoded::Fields(type,
                           {{"event", code}, {"word_a", event.wordA}, {"word_b", event.wordB}});
}

// Service manager.

Decoded RegisterServiceOf(std::span<const uint8_t> bytes, const DecodeContext& context) {
    constexpr const char* type = "RegisterServiceEntry";
    if (auto wrong = WrongSize<ServiceRegistrationRequest>(type, bytes)) {
        return *wrong;
    }
    const auto request = RecordOf<ServiceRegistrationRequest>(bytes);
    if (auto wrong = WrongTypeWord(type, request.type, kRegisterServiceType)) {
        return *wrong;
    }
    const auto name = TextIn(request.name);
    if (!name) {
        return Decoded::Problem(type, "the service name has no terminating NUL");
    }
    return Decoded::Fields(type, {{"entry", context.EntryJson(request.entry)}, {"name", *name}});
}

Decoded CleanUpServicesOf(std::span<const uint8_t> bytes, const DecodeContext& context) {
    constexpr const char* type = "CleanUpServiceEntriesOf";
    if (auto wrong = WrongSize<ServiceCleanUpRequest>(type, bytes)) {
        return *wrong;
    }
    const auto request = RecordOf<ServiceCleanUpRequest>(bytes);
    if (auto wrong = WrongTypeWord(type, request.type, kCleanUpServicesType)) {
        return *wrong;
    }
    return Decoded::Fields(type, {{"object", context.ObjectJson(request.objectId)}});
}

template <const char* kType>
Decoded ServiceConnectionOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    if (auto wrong = WrongSize<ServiceConnectionRequest>(kType, bytes)) {
        return *wrong;
    }
    if (auto wrong = WrongTypeWord(kType, RecordOf<ServiceConnectionRequest>(bytes).type, 0)) {
        return *wrong;
    }
    return Decoded::Fields(kType, nlohmann::json::object());
}
constexpr char kServiceConnect[] = "ServiceConnect";
constexpr char kServiceDisconnect[] = "ServiceDisconnect";

// System logger.

Decoded LogRecordOf(std::span<const uint8_t> bytes, const DecodeContext& context) {
    constexpr const char* type = "LogRecord";
    if (auto wrong = WrongSize<LogRecord>(type, bytes)) {
        return *wrong;
    }
    const auto record = RecordOf<LogRecord>(bytes);
    if (auto wrong = WrongTypeWord(type, record.type, kLogRecordType)) {
        return *wrong;
    }
    const auto text = TextIn(record.text);
    if (!text) {
        return Decoded::Problem(type, "the text has no terminating NUL");
    }
    return Decoded::Fields(type, {{"sender", context.ObjectJson(record.sender)},
                                  {"priority", record.priority},
                                  {"text", *text}});
}

// Virtual robot.

Decoded OpenPrimitiveOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    constexpr const char* type = "OpenPrimitive";
    if (auto wrong = WrongSize<OpenPrimitiveRequest>(type, bytes)) {
        return *wrong;
    }
    const auto request = RecordOf<OpenPrimitiveRequest>(bytes);
    if (auto wrong = WrongTypeWord(type, request.type, kOpenPrimitiveType)) {
        return *wrong;
    }
    const auto locator = TextIn(request.locator);
    if (!locator) {
        return Decoded::Problem(type, "the locator has no terminating NUL");
    }
    return Decoded::Fields(type, {{"locator", *locator}});
}

Decoded OpenPrimitiveReplyOf(std::span<const uint8_t> bytes, const DecodeContext&, const Decoded&) {
    constexpr const char* type = "OpenPrimitiveReply";
    if (auto wrong = WrongSize<OpenPrimitiveReply>(type, bytes)) {
        return *wrong;
    }
    const auto reply = RecordOf<OpenPrimitiveReply>(bytes);
    if (auto wrong = WrongTypeWord(type, reply.type, kOpenPrimitiveReplyType)) {
        return *wrong;
    }
    nlohmann::json fields = JointJson(reply.primitiveId);
    fields["status"] = reply.status;
    return Decoded::Fields(type, std::move(fields));
}

struct PrimitiveKind {
    int32_t code;
    const char* name;
    std::size_t payload;  // bytes the request needs
};
constexpr std::array<PrimitiveKind, 3> kPrimitiveKinds = {{
    {kStartServo, "StartJointServo", sizeof(int32_t)},
    {kConfigureServo, "ConfigureJointServo", sizeof(ServoParameters)},
    {kReadJointValue, "ReadJointValue", sizeof(int32_t)},
}};

Decoded PrimitiveRequestOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    constexpr const char* type = "CallPrimitive";
    if (auto wrong = WrongSize<PrimitiveMessage>(type, bytes)) {
        return *wrong;
    }
    const auto request = RecordOf<PrimitiveMessage>(bytes);
    if (auto wrong = WrongTypeWord(type, request.type, kPrimitiveType)) {
        return *wrong;
    }
    for (const PrimitiveKind& kind : kPrimitiveKinds) {
        if (kind.code != request.code) {
            continue;
        }
        if (request.payloadSize < static_cast<int32_t>(kind.payload) ||
            request.payloadSize > static_cast<int32_t>(kPayloadField)) {
            return Decoded::Problem(kind.name, "payload of " + std::to_string(request.payloadSize) +
                                                   " bytes where it needs " +
                                                   std::to_string(kind.payload) + " to 192");
        }
        ServoParameters payload{};
        std::memcpy(&payload, request.payload, kind.payload);
        nlohmann::json fields = JointJson(payload.id);
        fields["code"] = request.code;
        if (request.code == kConfigureServo) {
            fields["gains"] = payload.parameter;
        }
        return Decoded::Fields(kind.name, std::move(fields));
    }
    return Decoded::Problem(type, "unknown primitive request code " + std::to_string(request.code));
}

Decoded PrimitiveReplyOf(std::span<const uint8_t> bytes, const DecodeContext&,
                         const Decoded& request) {
    const std::string type = request.type + "Reply";
    if (auto wrong = WrongSize<PrimitiveMessage>(type.c_str(), bytes)) {
        return *wrong;
    }
    const auto reply = RecordOf<PrimitiveMessage>(bytes);
    if (auto wrong = WrongTypeWord(type.c_str(), reply.type, kPrimitiveType)) {
        return *wrong;
    }
    nlohmann::json fields = {{"status", reply.status}};
    if (request.type == "ReadJointValue" && reply.status == 0) {
        if (reply.payloadSize < static_cast<int32_t>(sizeof(JointValue))) {
            return Decoded::Problem(type, "reading of " + std::to_string(reply.payloadSize) +
                                              " bytes where it needs 16");
        }
        JointValue value{};
        std::memcpy(&value, reply.payload, sizeof value);
        fields["angle_urad"] = value.value;
        fields["angle_deg"] = DegreesOf(value.value);
    }
    return Decoded::Fields(type, std::move(fields));
}

Decoded WordRequestOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    constexpr const char* type = "WordRequest";
    if (auto wrong = WrongSize<RobotWordRequest>(type, bytes)) {
        return *wrong;
    }
    const auto request = RecordOf<RobotWordRequest>(bytes);
    if (auto wrong = WrongTypeWord(type, request.type, kWordRequestType)) {
        return *wrong;
    }
    return Decoded::Fields(type, {{"word", request.word}});
}

Decoded ItemsRequestOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    constexpr const char* type = "ItemsRequest";
    if (auto wrong = WrongSize<RobotItemsMessage>(type, bytes)) {
        return *wrong;
    }
    const auto request = RecordOf<RobotItemsMessage>(bytes);
    if (auto wrong = WrongTypeWord(type, request.type, kItemsRequestType)) {
        return *wrong;
    }
    if (request.count < 0 || request.count > kMaxRequestItems) {
        return Decoded::Problem(type,
                                "item count " + std::to_string(request.count) + " is not 0 to 8");
    }
    nlohmann::json items = nlohmann::json::array();
    for (int32_t i = 0; i < request.count; ++i) {
        items.push_back(request.items[i].word);
    }
    return Decoded::Fields(
        type,
        {{"pair", PairJson(request.pair)}, {"request_id", request.requestId}, {"items", items}});
}

Decoded PayloadRequestOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    constexpr const char* type = "PayloadRequest";
    if (auto wrong = WrongSize<PrimitiveMessage>(type, bytes)) {
        return *wrong;
    }
    const auto request = RecordOf<PrimitiveMessage>(bytes);
    if (auto wrong = WrongTypeWord(type, request.type, kPrimitiveType)) {
        return *wrong;
    }
    if (request.payloadSize < 0 || request.payloadSize > static_cast<int32_t>(kPayloadField)) {
        return Decoded::Problem(
            type, "payload of " + std::to_string(request.payloadSize) + " bytes (at most 192)");
    }
    return Decoded::Fields(
        type, {{"code", request.code},
               {"pair", PairJson(request.pair)},
               {"request_id", request.requestId},
               {"payload",
                Hex(std::span(request.payload, static_cast<std::size_t>(request.payloadSize)))}});
}

// Object manager: nothing in this system calls it, and its requests have no layout of their own.
Decoded ObjectManagerRequestOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    return Decoded::Fields("ObjectManagerRequest", {{"data", Hex(bytes)}});
}

// File system manager.

nlohmann::json OpenFlagsJson(int32_t flags) {
    static constexpr std::array<const char*, 4> kAccess = {"read", "write", "read_write", "3"};
    return {{"access", kAccess[static_cast<std::size_t>(flags & fs::kAccessMask)]},
            {"append", (flags & fs::kAppend) != 0},
            {"create", (flags & fs::kCreate) != 0},
            {"truncate", (flags & fs::kTruncate) != 0},
            {"exclusive", (flags & fs::kExclusive) != 0},
            {"value", flags}};
}

Decoded FileOpenOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    constexpr const char* type = "FileOpen";
    if (auto wrong = WrongSize<fs::OpenRequest>(type, bytes)) {
        return *wrong;
    }
    const auto request = RecordOf<fs::OpenRequest>(bytes);
    const auto path = TextIn(request.path);
    if (!path) {
        return Decoded::Problem(type, "the path has no terminating NUL");
    }
    return Decoded::Fields(type, {{"path", *path},
                                  {"flags", OpenFlagsJson(request.flags)},
                                  {"transfer_region", request.regionId},
                                  {"transfer_size", request.bufferSize}});
}

Decoded FileCloseOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    if (auto wrong = WrongSize<fs::CloseRequest>("FileClose", bytes)) {
        return *wrong;
    }
    return Decoded::Fields("FileClose", {{"handle", RecordOf<fs::CloseRequest>(bytes).handle}});
}

template <const char* kType>
Decoded FileTransferOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    if (auto wrong = WrongSize<fs::TransferRequest>(kType, bytes)) {
        return *wrong;
    }
    const auto request = RecordOf<fs::TransferRequest>(bytes);
    return Decoded::Fields(kType, {{"handle", request.handle}, {"count", request.count}});
}
constexpr char kFileRead[] = "FileRead";
constexpr char kFileWrite[] = "FileWrite";

Decoded FileStatOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    constexpr const char* type = "FileStat";
    if (auto wrong = WrongSize<fs::StatRequest>(type, bytes)) {
        return *wrong;
    }
    const auto request = RecordOf<fs::StatRequest>(bytes);
    const auto path = TextIn(request.path);
    if (!path) {
        return Decoded::Problem(type, "the path has no terminating NUL");
    }
    return Decoded::Fields(type, {{"path", *path}});
}

Decoded FileSeekOf(std::span<const uint8_t> bytes, const DecodeContext&) {
    constexpr const char* type = "FileSeek";
    if (auto wrong = WrongSize<fs::SeekRequest>(type, bytes)) {
        return *wrong;
    }
    const auto request = RecordOf<fs::SeekRequest>(bytes);
    return Decoded::Fields(
        type, {{"handle", request.handle}, {"offset", request.offset}, {"whence", request.whence}});
}

// Every file reply starts with the status; what follows depends on the request.
template <typename T>
Decoded FileReplyOf(std::span<const uint8_t> bytes, const DecodeContext&, const Decoded& request) {
    const std::string type = request.type + "Reply";
    if (auto wrong = WrongSize<T>(type.c_str(), bytes)) {
        return *wrong;
    }
    const auto reply = RecordOf<T>(bytes);
    nlohmann::json fields = {{"status", reply.status}};
    if constexpr (std::is_same_v<T, fs::OpenReply>) {
        fields["handle"] = reply.handle;
    } else if constexpr (std::is_same_v<T, fs::TransferReply>) {
        fields["count"] = reply.count;
    } else if constexpr (std::is_same_v<T, fs::StatReply>) {
        fields["size"] = reply.size;
        fields["attributes"] = reply.attributes;
        fields["directory"] = reply.isDirectory != 0;
    } else if constexpr (std::is_same_v<T, fs::SeekReply>) {
        fields["position"] = reply.position;
    }
    return Decoded::Fields(type, std::move(fields));
}

struct SystemEntry {
    std::string_view object;
    uint32_t selector;
    EntryDecoders decoders;
};

constexpr std::array kSystemEntries = {
    SystemEntry{"VServiceManager", 4, {RegisterServiceOf, StatusReplyOf}},
    SystemEntry{"VServiceManager", 5, {CleanUpServicesOf, StatusReplyOf}},
    SystemEntry{"VServiceManager", 6, {ServiceConnectionOf<kServiceConnect>, StatusReplyOf}},
    SystemEntry{"VServiceManager", 7, {ServiceConnectionOf<kServiceDisconnect>, StatusReplyOf}},
    SystemEntry{"VSystemLogger", 4, {LogRecordOf, StatusReplyOf}},
    SystemEntry{"VVirtualRobot", 4, {OpenPrimitiveOf, OpenPrimitiveReplyOf}},
    SystemEntry{"VVirtualRobot", 5, {WordRequestOf, StatusReplyOf}},
    SystemEntry{"VVirtualRobot", 6, {ItemsRequestOf, StatusReplyOf}},
    SystemEntry{"VVirtualRobot", 7, {ItemsRequestOf, StatusReplyOf}},
    SystemEntry{"VVirtualRobot", 8, {ItemsRequestOf, StatusReplyOf}},
    SystemEntry{"VVirtualRobot", 9, {PrimitiveRequestOf, PrimitiveReplyOf}},
    SystemEntry{"VVirtualRobot", 10, {PayloadRequestOf, StatusReplyOf}},
    SystemEntry{"FileSystemManager", fs::kOpen, {FileOpenOf, FileReplyOf<fs::OpenReply>}},
    SystemEntry{"FileSystemManager", fs::kClose, {FileCloseOf, FileReplyOf<fs::CloseReply>}},
    SystemEntry{"FileSystemManager",
                fs::kRead,
                {FileTransferOf<kFileRead>, FileReplyOf<fs::TransferReply>}},
    SystemEntry{"FileSystemManager",
                fs::kWrite,
                {FileTransferOf<kFileWrite>, FileReplyOf<fs::TransferReply>}},
    SystemEntry{"FileSystemManager", fs::kStat, {FileStatOf, FileReplyOf<fs::StatReply>}},
    SystemEntry{"FileSystemManager", fs::kSeek, {FileSeekOf, FileReplyOf<fs::SeekReply>}},
};

}  // namespace

std::optional<EntryDecoders> SystemEntryDecoders(std::string_view objectName, uint32_t selector) {
    if (objectName == "VObjectManager") {
        return EntryDecoders{ObjectManagerRequestOf, StatusReplyOf};
    }
    for (const SystemEntry& entry : kSystemEntries) {
        if (entry.object == objectName && entry.selector == selector) {
            return entry.decoders;
        }
    }
    return std::nullopt;
}

EntryDecoders LifecycleDecoders() {
    return {LifecycleEventOf,
            [](std::span<const uint8_t> bytes, const DecodeContext&, const Decoded&) {
                return DecodeStatusReply("LifecycleReply", bytes);
            }};
}

}  // namespace host::decode
