// The records that a subject and its observers exchange, byte for byte: little-endian 32-bit
// words (two 16-bit counts in the notify batch), every one starting with its type word.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/service_entry.h"

static_assert(std::endian::native == std::endian::little, "the message records are little-endian");

enum ConnectionMessageType : int32_t {
    TypeConnectReplyTag = 2,
    TypeConnectRequest = 6,
    TypeControlMessage = 12,
    TypeControlReplyMessage = 13,
    TypeReadyReportV10 = 14,
    TypeVNotifyMessage = 15,
    TypeOldControlMessage = 256,  // library version 2.1, refused
    TypeOldReadyMessage = 258,    // library version 2.1, refused
    TypeReadyReport = 261,
    TypeNotifyBatch = 262,
};

enum ConnectCommand : int32_t { ConnectObserverCommand = 0, DisconnectObserverCommand = 1 };

enum ControlCommand : int32_t {
    AddObserverV10 = 1,
    RemoveObserverV10 = 2,
    AddObserverLocal = 5,
    RemoveObserverLocal = 6,
    AddObserver = 7,
    RemoveObserver = 8,
};

enum ReadyKind : int32_t { KindReady = 3, KindNotReady = 4 };

enum ProtocolLevel : int32_t { LevelV10 = 1, LevelCurrent = 4 };

// The level word a subject of the old level writes into its control reply.
inline constexpr int32_t kReplyLevelV10 = -1;

inline constexpr std::size_t kConnectNameField = 128;
inline constexpr int32_t kMaxNotifyEntries = 13;  // regions per notify message
inline constexpr int32_t kMaxReadyTokens = 13;
inline constexpr int32_t kMaxReadyPairs = 29;
// Most tokens or pairs that the observer of this system lists in one ready report.
inline constexpr int32_t kMaxReadyListed = 13;

// From the service manager to an observer's connect entry; its length is the service manager's.
struct ConnectRequest {
    int32_t type;
    int32_t command;
    ServiceEntry subjectControl;
    char name[kConnectNameField];
};
static_assert(sizeof(ConnectRequest) == 144);
static_assert(offsetof(ConnectRequest, command) == 4);
static_assert(offsetof(ConnectRequest, subjectControl) == 8);
static_assert(offsetof(ConnectRequest, name) == 16);

// From an observer to a subject's control entry; always sent whole.
struct ControlMessage {
    int32_t type;
    int32_t command;
    ServiceEntry observerNotify;
    uint32_t skip;
    uint32_t minUnits;
    uint32_t maxUnits;
    char name[kConnectNameField];
};
static_assert(sizeof(ControlMessage) == 156);
static_assert(offsetof(ControlMessage, observerNotify) == 8);
static_assert(offsetof(ControlMessage, skip) == 16);
static_assert(offsetof(ControlMessage, minUnits) == 20);
static_assert(offsetof(ControlMessage, maxUnits) == 24);
static_assert(offsetof(ControlMessage, name) == 28);
static_assert(offsetof(ControlMessage, command) == 4);

// The subject's answer to a control message.
struct ControlReplyMessage {
    int32_t type;
    int32_t status;
    ServiceEntry subjectReady;
    int32_t level;
};
static_assert(sizeof(ControlReplyMessage) == 20);
static_assert(offsetof(ControlReplyMessage, status) == 4);
static_assert(offsetof(ControlReplyMessage, subjectReady) == 8);
static_assert(offsetof(ControlReplyMessage, level) == 16);

struct NotifyBatchEntry {
    int32_t token;
    int32_t regionId;
    uint32_t dataOffset;
    uint32_t dataSize;
};
static_assert(sizeof(NotifyBatchEntry) == 16);
static_assert(offsetof(NotifyBatchEntry, regionId) == 4);
static_assert(offsetof(NotifyBatchEntry, dataOffset) == 8);
static_assert(offsetof(NotifyBatchEntry, dataSize) == 12);

// The current level's notify message: 16 + 16n bytes are sent.
struct NotifyBatch {
    int32_t type;
    ServiceEntry subjectReady;
    int16_t count;
    int16_t units;
    NotifyBatchEntry entries[kMaxNotifyEntries];

    static constexpr std::size_t SizeFor(int32_t entries) { return 16 + 16 * std::size_t(entries); }
};
static_assert(sizeof(NotifyBatch) == 224);
static_assert(offsetof(NotifyBatch, subjectReady) == 4);
static_assert(offsetof(NotifyBatch, count) == 12);
static_assert(offsetof(NotifyBatch, units) == 14);
static_assert(offsetof(NotifyBatch, entries) == 16);

// The current level's ready report: 20 + 4n bytes are sent.
struct ReadyReport {
    int32_t type;
    int32_t kind;
    ServiceEntry observerNotify;
    int32_t count;
    int32_t tokens[kMaxReadyTokens];

    static constexpr std::size_t SizeFor(int32_t tokens) { return 20 + 4 * std::size_t(tokens); }
};
static_assert(sizeof(ReadyReport) == 72);
static_assert(offsetof(ReadyReport, kind) == 4);
static_assert(offsetof(ReadyReport, observerNotify) == 8);
static_assert(offsetof(ReadyReport, count) == 16);
static_assert(offsetof(ReadyReport, tokens) == 20);

struct RegionPair {
    int32_t regionId;
    uint32_t dataOffset;
};
static_assert(sizeof(RegionPair) == 8);
static_assert(offsetof(RegionPair, dataOffset) == 4);

// The old level's ready report: 20 + 8n bytes are sent.
struct ReadyReportV10 {
    int32_t type;
    int32_t kind;
    ServiceEntry observerNotify;
    int32_t count;
    RegionPair pairs[kMaxReadyPairs];

    static constexpr std::size_t SizeFor(int32_t pairs) { return 20 + 8 * std::size_t(pairs); }
};
static_assert(sizeof(ReadyReportV10) == 252);
static_assert(offsetof(ReadyReportV10, count) == 16);
static_assert(offsetof(ReadyReportV10, pairs) == 20);
static_assert(offsetof(ReadyReportV10, kind) == 4);
static_assert(offsetof(ReadyReportV10, observerNotify) == 8);

// A pair that names no region.
inline constexpr RegionPair kInvalidPair{-1, 0xffffffffu};

// Copies a received record out of the message: entries receive their message in a buffer of at
// least 256 bytes, which every record here fits, and the copy is aligned whatever the buffer is.
template <typename Record>
Record ReadRecord(const void* message) {
    static_assert(sizeof(Record) <= 256);
    Record record;
    std::memcpy(&record, message, sizeof record);
    return record;
}

inline int32_t TypeOf(const void* message) {
    return ReadRecord<int32_t>(message);
}
