// Every entry of the system objects: its object, selector and name, the message type its request
// is shown as, and the records of its request and of its answer, each record with its layout. The
// one table the system objects dispatch by, decode names and decodes by, and the seam tests hold
// against the object's side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "connection_records.h"
#include "fs_records.h"
#include "record_fields.h"
#include "system_object_records.h"

namespace host::wire {

// The records the system entries take and answer with; each has its row in kRecordLayouts.
enum class Record : uint8_t {
    StatusReply,  // ReplyRecord (2, status)
    ServiceRegistration,
    ServiceCleanUp,
    ServiceConnection,
    Log,
    OpenPrimitive,
    OpenPrimitiveReply,
    Primitive,
    PrimitiveReply,
    RobotWord,
    RobotItems,
    RobotPayload,
    ObjectManagerData,  // no layout of its own
    FileOpen,
    FileOpenReply,
    FileClose,
    FileCloseReply,
    FileTransfer,
    FileTransferReply,
    FileStat,
    FileStatReply,
    FileSeek,
    FileSeekReply,
    ConnectionMessage,  // told apart by its type word, as between any two objects
};

inline constexpr std::string_view kServiceManager = "VServiceManager";
inline constexpr std::string_view kObjectManager = "VObjectManager";
inline constexpr std::string_view kSystemLogger = "VSystemLogger";
inline constexpr std::string_view kVirtualRobot = "VVirtualRobot";
inline constexpr std::string_view kFileSystemManager = "FileSystemManager";

struct SystemEntry {
    std::string_view object;
    uint32_t selector;
    std::string_view name;  // the entry's name
    std::string_view type;  // the request's message type; its answer's is this + "Reply"
    Record request;
    Record reply;
    bool anySelector = false;  // the object takes every selector as this entry
};

inline constexpr std::array kSystemEntries = {
    SystemEntry{kServiceManager, 4, "RegisterServiceEntry", "RegisterServiceEntry",
                Record::ServiceRegistration, Record::StatusReply},
    SystemEntry{kServiceManager, 5, "CleanUpServiceEntriesOf", "CleanUpServiceEntriesOf",
                Record::ServiceCleanUp, Record::StatusReply},
    SystemEntry{kServiceManager, 6, "Connect", "ServiceConnect", Record::ServiceConnection,
                Record::StatusReply},
    SystemEntry{kServiceManager, 7, "Disconnect", "ServiceDisconnect", Record::ServiceConnection,
                Record::StatusReply},
    // Nothing in this system calls it; whatever comes is taken as this entry's.
    SystemEntry{kObjectManager, 4, "ObjectManagerEntry", "ObjectManagerRequest",
                Record::ObjectManagerData, Record::StatusReply, true},
    SystemEntry{kSystemLogger, 4, "Log", "LogRecord", Record::Log, Record::StatusReply},
    SystemEntry{kVirtualRobot, 4, "OpenPrimitive", "OpenPrimitive", Record::OpenPrimitive,
                Record::OpenPrimitiveReply},
    SystemEntry{kVirtualRobot, 5, "WordRequest", "WordRequest", Record::RobotWord,
                Record::StatusReply},
    SystemEntry{kVirtualRobot, 6, "ItemsRequest", "ItemsRequest", Record::RobotItems,
                Record::StatusReply},
    SystemEntry{kVirtualRobot, 7, "ItemsRequest", "ItemsRequest", Record::RobotItems,
                Record::StatusReply},
    SystemEntry{kVirtualRobot, 8, "ItemsRequest", "ItemsRequest", Record::RobotItems,
                Record::StatusReply},
    SystemEntry{kVirtualRobot, 9, "CallPrimitive", "CallPrimitive", Record::Primitive,
                Record::PrimitiveReply},
    SystemEntry{kVirtualRobot, 10, "PayloadRequest", "PayloadRequest", Record::RobotPayload,
                Record::StatusReply},
    // The effector service's observer end, which the robot's object speaks for.
    SystemEntry{kVirtualRobot, 20, "EffectorConnectEntry", "", Record::ConnectionMessage,
                Record::ConnectionMessage},
    SystemEntry{kVirtualRobot, 21, "EffectorNotifyEntry", "", Record::ConnectionMessage,
                Record::ConnectionMessage},
    SystemEntry{kFileSystemManager, 1, "Open", "FileOpen", Record::FileOpen, Record::FileOpenReply},
    SystemEntry{kFileSystemManager, 2, "Close", "FileClose", Record::FileClose,
                Record::FileCloseReply},
    SystemEntry{kFileSystemManager, 3, "Read", "FileRead", Record::FileTransfer,
                Record::FileTransferReply},
    SystemEntry{kFileSystemManager, 4, "Write", "FileWrite", Record::FileTransfer,
                Record::FileTransferReply},
    SystemEntry{kFileSystemManager, 5, "Stat", "FileStat", Record::FileStat, Record::FileStatReply},
    SystemEntry{kFileSystemManager, 6, "Seek", "FileSeek", Record::FileSeek, Record::FileSeekReply},
};

// The fields of the records whose every field is a plain one, a list each. The others are read by
// a walk of their own, as their fields' meaning depends on another.
inline constexpr Field kRegistrationFields[] = {
    Field{"entry", offsetof(ServiceRegistrationRequest, entry), FieldKind::kEntry},
    Field{"name", offsetof(ServiceRegistrationRequest, name), FieldKind::kText, kNameField,
          "service name"},
};
inline constexpr Field kCleanUpFields[] = {
    Field{"object", offsetof(ServiceCleanUpRequest, objectId), FieldKind::kObject}};
inline constexpr Field kLogFields[] = {
    Field{"sender", offsetof(LogRecord, sender), FieldKind::kObject},
    Field{"priority", offsetof(LogRecord, priority), FieldKind::kInt32},
    Field{"text", offsetof(LogRecord, text), FieldKind::kText, kLogTextField, "text"},
};
inline constexpr Field kOpenPrimitiveFields[] = {
    Field{"locator", offsetof(OpenPrimitiveRequest, locator), FieldKind::kText, kLocatorField,
          "locator"},
};
inline constexpr Field kOpenPrimitiveReplyFields[] = {
    Field{"status", offsetof(OpenPrimitiveReply, status), FieldKind::kInt32},
    Field{"", offsetof(OpenPrimitiveReply, primitiveId), FieldKind::kJoint},
};
inline constexpr Field kWordFields[] = {
    Field{"word", offsetof(RobotWordRequest, word), FieldKind::kInt32}};
inline constexpr Field kFileOpenFields[] = {
    Field{"path", offsetof(fs::OpenRequest, path), FieldKind::kText, fs::kPathField, "path"},
    Field{"flags", offsetof(fs::OpenRequest, flags), FieldKind::kOpenFlags},
    Field{"transfer_region", offsetof(fs::OpenRequest, regionId), FieldKind::kInt32},
    Field{"transfer_size", offsetof(fs::OpenRequest, bufferSize), FieldKind::kUInt32},
};
inline constexpr Field kFileCloseFields[] = {
    Field{"handle", offsetof(fs::CloseRequest, handle), FieldKind::kInt32}};
inline constexpr Field kFileTransferFields[] = {
    Field{"handle", offsetof(fs::TransferRequest, handle), FieldKind::kInt32},
    Field{"count", offsetof(fs::TransferRequest, count), FieldKind::kUInt32},
};
inline constexpr Field kFileStatFields[] = {
    Field{"path", offsetof(fs::StatRequest, path), FieldKind::kText, fs::kPathField, "path"},
};
inline constexpr Field kFileSeekFields[] = {
    Field{"handle", offsetof(fs::SeekRequest, handle), FieldKind::kInt32},
    Field{"offset", offsetof(fs::SeekRequest, offset), FieldKind::kInt32},
    Field{"whence", offsetof(fs::SeekRequest, whence), FieldKind::kInt32},
};
inline constexpr Field kOpenReplyFields[] = {
    Field{"status", offsetof(fs::OpenReply, status), FieldKind::kInt32},
    Field{"handle", offsetof(fs::OpenReply, handle), FieldKind::kInt32},
};
inline constexpr Field kCloseReplyFields[] = {
    Field{"status", offsetof(fs::CloseReply, status), FieldKind::kInt32}};
inline constexpr Field kTransferReplyFields[] = {
    Field{"status", offsetof(fs::TransferReply, status), FieldKind::kInt32},
    Field{"count", offsetof(fs::TransferReply, count), FieldKind::kInt32},
};
inline constexpr Field kStatReplyFields[] = {
    Field{"status", offsetof(fs::StatReply, status), FieldKind::kInt32},
    Field{"size", offsetof(fs::StatReply, size), FieldKind::kUInt32},
    Field{"attributes", offsetof(fs::StatReply, attributes), FieldKind::kInt32},
    Field{"directory", offsetof(fs::StatReply, isDirectory), FieldKind::kBool8},
};
inline constexpr Field kSeekReplyFields[] = {
    Field{"status", offsetof(fs::SeekReply, status), FieldKind::kInt32},
    Field{"position", offsetof(fs::SeekReply, position), FieldKind::kInt32},
};

struct RecordLayout {
    Record record;
    Layout layout;
};

inline constexpr std::array kRecordLayouts = {
    RecordLayout{Record::StatusReply, LayoutOf<ReplyRecord>()},
    RecordLayout{Record::ServiceRegistration,
                 LayoutOf<ServiceRegistrationRequest>(kRegistrationFields, kRegisterServiceType)},
    RecordLayout{Record::ServiceCleanUp,
                 LayoutOf<ServiceCleanUpRequest>(kCleanUpFields, kCleanUpServicesType)},
    RecordLayout{Record::ServiceConnection, LayoutOf<ServiceConnectionRequest>({}, 0)},
    RecordLayout{Record::Log, LayoutOf<LogRecord>(kLogFields, kLogRecordType)},
    RecordLayout{Record::OpenPrimitive,
                 LayoutOf<OpenPrimitiveRequest>(kOpenPrimitiveFields, kOpenPrimitiveType)},
    RecordLayout{Record::OpenPrimitiveReply,
                 LayoutOf<OpenPrimitiveReply>(kOpenPrimitiveReplyFields, kOpenPrimitiveReplyType)},
    RecordLayout{Record::Primitive, LayoutOf<PrimitiveMessage>()},
    RecordLayout{Record::PrimitiveReply, LayoutOf<PrimitiveMessage>()},
    RecordLayout{Record::RobotWord, LayoutOf<RobotWordRequest>(kWordFields, kWordRequestType)},
    RecordLayout{Record::RobotItems, LayoutOf<RobotItemsMessage>()},
    RecordLayout{Record::RobotPayload, LayoutOf<PrimitiveMessage>()},
    RecordLayout{Record::ObjectManagerData, Layout{0, std::nullopt, {}}},
    RecordLayout{Record::FileOpen, LayoutOf<fs::OpenRequest>(kFileOpenFields)},
    RecordLayout{Record::FileOpenReply, LayoutOf<fs::OpenReply>(kOpenReplyFields)},
    RecordLayout{Record::FileClose, LayoutOf<fs::CloseRequest>(kFileCloseFields)},
    RecordLayout{Record::FileCloseReply, LayoutOf<fs::CloseReply>(kCloseReplyFields)},
    RecordLayout{Record::FileTransfer, LayoutOf<fs::TransferRequest>(kFileTransferFields)},
    RecordLayout{Record::FileTransferReply, LayoutOf<fs::TransferReply>(kTransferReplyFields)},
    RecordLayout{Record::FileStat, LayoutOf<fs::StatRequest>(kFileStatFields)},
    RecordLayout{Record::FileStatReply, LayoutOf<fs::StatReply>(kStatReplyFields)},
    RecordLayout{Record::FileSeek, LayoutOf<fs::SeekRequest>(kFileSeekFields)},
    RecordLayout{Record::FileSeekReply, LayoutOf<fs::SeekReply>(kSeekReplyFields)},
    RecordLayout{Record::ConnectionMessage, Layout{0, std::nullopt, {}}},
};

// The row's index, or the table's size when the record has none. An index rather than a pointer:
// UBSan's builds take no pointer comparison in a constant expression.
constexpr std::size_t LayoutIndexOf(Record record) {
    std::size_t i = 0;
    while (i < kRecordLayouts.size() && kRecordLayouts[i].record != record) {
        ++i;
    }
    return i;
}

constexpr const Layout* FindLayout(Record record) {
    const std::size_t i = LayoutIndexOf(record);
    return i < kRecordLayouts.size() ? &kRecordLayouts[i].layout : nullptr;
}

consteval bool EveryEntryHasItsLayouts() {
    for (const SystemEntry& entry : kSystemEntries) {
        if (LayoutIndexOf(entry.request) == kRecordLayouts.size() ||
            LayoutIndexOf(entry.reply) == kRecordLayouts.size()) {
            return false;
        }
    }
    return true;
}
static_assert(EveryEntryHasItsLayouts(), "a record of kSystemEntries has no row in kRecordLayouts");

constexpr const Layout& LayoutOfRecord(Record record) {
    return *FindLayout(record);
}

// One more than the largest selector of the table: a system object finds its row by selector as
// an index below this.
inline constexpr uint32_t kSelectorsBelow = [] {
    uint32_t largest = 0;
    for (const SystemEntry& entry : kSystemEntries) {
        largest = entry.selector > largest ? entry.selector : largest;
    }
    return largest + 1;
}();

// The bytes of a record; 0 for one of no fixed length.
constexpr std::size_t RecordSize(Record record) {
    return LayoutOfRecord(record).size;
}

// The row of entry `selector` of the system object called `object`; null when it has none.
constexpr const SystemEntry* FindSystemEntry(std::string_view object, uint32_t selector) {
    for (const SystemEntry& entry : kSystemEntries) {
        if (entry.object == object && entry.selector == selector) {
            return &entry;
        }
    }
    return nullptr;
}

// The row that takes a request to `selector` of `object`: its own, or the object's row for any.
constexpr const SystemEntry* FindRequestEntry(std::string_view object, uint32_t selector) {
    for (const SystemEntry& entry : kSystemEntries) {
        if (entry.object == object && (entry.selector == selector || entry.anySelector)) {
            return &entry;
        }
    }
    return nullptr;
}

constexpr bool IsSystemObject(std::string_view object) {
    for (const SystemEntry& entry : kSystemEntries) {
        if (entry.object == object) {
            return true;
        }
    }
    return false;
}

// The selector of the entry called `name` of `object`: for the objects' own use, so that no
// selector is written anywhere but in the table. Fails to compile for a name the table lacks.
consteval uint32_t SelectorOf(std::string_view object, std::string_view name) {
    for (const SystemEntry& entry : kSystemEntries) {
        if (entry.object == object && entry.name == name) {
            return entry.selector;
        }
    }
    throw "no such system entry";
}

}  // namespace host::wire
