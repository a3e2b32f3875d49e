// The host's own view of the subject/observer wire records, written from their layouts: the
// built-in peers, the service manager and the effector speak these bytes without any object code.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace host::wire {

// Fixes the byte layout of the connection messages as plain structs of fixed-width fields, with
// compile-time checks on sizes and offsets so that a record can be copied to or from a message as
// raw bytes. Records with a variable number of elements declare their array at full capacity and
// keep a count before it; the size functions turn a count into the bytes actually in use. Read
// takes a record out of received bytes and CopyName fills a name field. Values are never
// byte-swapped, so the host must share the wire's byte order.
static_assert(std::endian::native == std::endian::little, "the wire is little-endian");

enum MessageType : int32_t {
    kTypeReplyTag = 2,
    kTypeConnectRequest = 6,
    kTypeControlMessage = 12,
    kTypeControlReplyMessage = 13,
    kTypeReadyReportV10 = 14,
    kTypeNotifyMessageV10 = 15,
    kTypeOldControlMessage = 256,
    kTypeOldReadyMessage = 258,
    kTypeReadyReport = 261,
    kTypeNotifyBatch = 262,
};

enum ControlCommand : int32_t {
    kAddObserverV10 = 1,
    kRemoveObserverV10 = 2,
    kAddObserverLocal = 5,
    kRemoveObserverLocal = 6,
    kAddObserver = 7,
    kRemoveObserver = 8,
};

enum ConnectCommand : int32_t { kConnect = 0, kDisconnect = 1 };
enum ReadyKind : int32_t { kKindReady = 3, kKindNotReady = 4 };
enum Level : int32_t { kLevelV10 = 1, kLevelCurrent = 4 };
enum NotifyItemKind : int32_t { kItemInline = 1, kItemRegion = 2 };

inline constexpr std::size_t kNameField = 128;
// These capacities decide the record sizes asserted below: 13 entries give 16 + 16 * 13 = 224
// bytes, 29 pairs give 20 + 8 * 29 = 252. Changing one changes the layout and stops the build
// there.
inline constexpr int32_t kMaxNotifyEntries = 13;
inline constexpr int32_t kMaxReadyTokens = 13;
inline constexpr int32_t kMaxReadyPairs = 29;
inline constexpr int32_t kNotifyItemArea = 236;

struct ServiceEntry {
    int32_t objectId;
    int32_t selector;
    friend bool operator==(const ServiceEntry&, const ServiceEntry&) = default;
};
// The size check catches padding or an added field, the offset checks a reordering that would
// leave the size unchanged.
static_assert(sizeof(ServiceEntry) == 8);
static_assert(offsetof(ServiceEntry, selector) == 4);

struct ReplyRecord {
    int32_t tag;
    int32_t status;
};
static_assert(sizeof(ReplyRecord) == 8);
static_assert(offsetof(ReplyRecord, status) == 4);

struct ConnectRequest {
    int32_t type;
    int32_t command;
    ServiceEntry subjectControl;
    char name[kNameField];
};
static_assert(sizeof(ConnectRequest) == 144);
static_assert(offsetof(ConnectRequest, name) == 16);
static_assert(offsetof(ConnectRequest, command) == 4);
static_assert(offsetof(ConnectRequest, subjectControl) == 8);

struct ControlMessage {
    int32_t type;
    int32_t command;
    ServiceEntry observerNotify;
    uint32_t skip;
    uint32_t minUnits;
    uint32_t maxUnits;
    char name[kNameField];
};
static_assert(sizeof(ControlMessage) == 156);
static_assert(offsetof(ControlMessage, skip) == 16);
static_assert(offsetof(ControlMessage, name) == 28);
static_assert(offsetof(ControlMessage, command) == 4);
static_assert(offsetof(ControlMessage, observerNotify) == 8);
static_assert(offsetof(ControlMessage, minUnits) == 20);
static_assert(offsetof(ControlMessage, maxUnits) == 24);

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

// The service entry follows the type directly, with no kind or command word between. The two
// 16-bit fields share the word at offset 12, so they must be read separately: count 2 with units 1
// would read as 65538 if taken as one int32, which is how NotifyMessageV10 lays out its count.
struct NotifyBatch {
    int32_t type;
    ServiceEntry subjectReady;
    int16_t count;
    int16_t units;
    NotifyBatchEntry entries[kMaxNotifyEntries];
};
static_assert(sizeof(NotifyBatch) == 224);
static_assert(offsetof(NotifyBatch, count) == 12);
static_assert(offsetof(NotifyBatch, units) == 14);
static_assert(offsetof(NotifyBatch, entries) == 16);
static_assert(offsetof(NotifyBatch, subjectReady) == 4);

// The first 20 bytes match ReadyReportV10 field for field, so kind, sender and count can be read
// before telling the two apart by type; only the elements after them differ.
struct ReadyReport {
    int32_t type;
    int32_t kind;
    ServiceEntry observerNotify;
    int32_t count;
    int32_t tokens[kMaxReadyTokens];
};
static_assert(sizeof(ReadyReport) == 72);
static_assert(offsetof(ReadyReport, tokens) == 20);
static_assert(offsetof(ReadyReport, kind) == 4);
static_assert(offsetof(ReadyReport, observerNotify) == 8);
static_assert(offsetof(ReadyReport, count) == 16);

struct RegionPair {
    int32_t regionId;
    uint32_t dataOffset;
};
static_assert(sizeof(RegionPair) == 8);
static_assert(offsetof(RegionPair, dataOffset) == 4);

struct ReadyReportV10 {
    int32_t type;
    int32_t kind;
    ServiceEntry observerNotify;
    int32_t count;
    RegionPair pairs[kMaxReadyPairs];
};
static_assert(sizeof(ReadyReportV10) == 252);
static_assert(offsetof(ReadyReportV10, pairs) == 20);
static_assert(offsetof(ReadyReportV10, kind) == 4);
static_assert(offsetof(ReadyReportV10, observerNotify) == 8);
static_assert(offsetof(ReadyReportV10, count) == 16);

struct NotifyMessageV10 {
    int32_t type;
    ServiceEntry subjectReady;
    int32_t count;
    int32_t length;
    uint8_t items[kNotifyItemArea];
};
static_assert(sizeof(NotifyMessageV10) == 256);
static_assert(offsetof(NotifyMessageV10, items) == 20);
static_assert(offsetof(NotifyMessageV10, subjectReady) == 4);
static_assert(offsetof(NotifyMessageV10, count) == 12);
static_assert(offsetof(NotifyMessageV10, length) == 16);

// Header plus used entries: 3 entries take 16 + 48 = 64 bytes, and 13 give the whole record. The
// count is not checked, so it must lie between 0 and kMaxNotifyEntries.
inline constexpr std::size_t NotifyBatchSize(int32_t entries) {
    return 16 + 16 * entries;
}
inline constexpr std::size_t ReadyReportSize(int32_t tokens) {
    return 20 + 4 * tokens;
}
inline constexpr std::size_t ReadyReportV10Size(int32_t pairs) {
    return 20 + 8 * pairs;
}

// Copies a record out of received bytes; what the message did not carry reads as zero. An empty
// span may have no data pointer at all, which memcpy must never see.
template <typename T>
T Read(std::span<const uint8_t> bytes) {
    // Left uninitialised because both paths below fill it; T must be trivially copyable for the
    // memcpy.
    T record;
    // The usual case (a delivery is seen zero-padded past every record): a copy of constant size,
    // inline, with nothing to zero first.
    if (bytes.size() >= sizeof(T)) [[likely]] {
        std::memcpy(&record, bytes.data(), sizeof(T));
        return record;
    }
    // Zeroing first gives the missing tail a defined value. A ReadyReport cut off after 20 bytes
    // with count 3 yields three zero tokens, and nothing tells the caller it was short, so a
    // caller that cares must compare lengths itself.
    record = T{};
    if (!bytes.empty()) {
        std::memcpy(&record, bytes.data(), bytes.size());
    }
    return record;
}

// Copies a NUL-terminated name into a 128-byte field; false (field untouched) when it does not fit.
inline bool CopyName(char (&field)[kNameField], const char* name) {
    // The bound stops the scan at 128 bytes even without a NUL; 127 characters is the longest name
    // that fits.
    const std::size_t length = strnlen(name, kNameField);
    if (length >= kNameField) {
        return false;
    }
    // The extra byte is the NUL. Bytes after it keep their old contents, so the record must be
    // zeroed beforehand if they are to go out as zero.
    std::memcpy(field, name, length + 1);
    return true;
}

}  // namespace host::wire
