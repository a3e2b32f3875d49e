// Every entry of the system objects: its object, selector and name, the message type its request
// is shown as, and the records of its request and of its answer. The one table the system objects
// dispatch by, decode names and decodes by, and the seam tests hold against the object's side.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "connection_records.h"
#include "fs_records.h"
#include "system_object_records.h"

namespace host::wire {

// The records the system entries take and answer with; decode has one field walk for each.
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

// The bytes of a record; 0 for one of no fixed length.
constexpr std::size_t RecordSize(Record record) {
    switch (record) {
        case Record::StatusReply:
            return sizeof(ReplyRecord);
        case Record::ServiceRegistration:
            return sizeof(ServiceRegistrationRequest);
        case Record::ServiceCleanUp:
            return sizeof(ServiceCleanUpRequest);
        case Record::ServiceConnection:
            return sizeof(ServiceConnectionRequest);
        case Record::Log:
            return sizeof(LogRecord);
        case Record::OpenPrimitive:
            return sizeof(OpenPrimitiveRequest);
        case Record::OpenPrimitiveReply:
            return sizeof(OpenPrimitiveReply);
        case Record::Primitive:
        case Record::PrimitiveReply:
        case Record::RobotPayload:
            return sizeof(PrimitiveMessage);
        case Record::RobotWord:
            return sizeof(RobotWordRequest);
        case Record::RobotItems:
            return sizeof(RobotItemsMessage);
        case Record::FileOpen:
            return sizeof(fs::OpenRequest);
        case Record::FileOpenReply:
            return sizeof(fs::OpenReply);
        case Record::FileClose:
            return sizeof(fs::CloseRequest);
        case Record::FileCloseReply:
            return sizeof(fs::CloseReply);
        case Record::FileTransfer:
            return sizeof(fs::TransferRequest);
        case Record::FileTransferReply:
            return sizeof(fs::TransferReply);
        case Record::FileStat:
            return sizeof(fs::StatRequest);
        case Record::FileStatReply:
            return sizeof(fs::StatReply);
        case Record::FileSeek:
            return sizeof(fs::SeekRequest);
        case Record::FileSeekReply:
            return sizeof(fs::SeekReply);
        case Record::ObjectManagerData:
        case Record::ConnectionMessage:
            return 0;
    }
    return 0;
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
