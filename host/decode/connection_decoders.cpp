#include "connection_decoders.h"

#include "record_walk.h"
#include "wire/decode.h"

namespace host::decode {
namespace {

using namespace host::wire;

// Gives a string for a known command and the bare number otherwise, so the JSON type tells the two
// apart.
nlohmann::json ControlCommandJson(int32_t command) {
    switch (command) {
        case kAddObserverV10:
            return "AddObserverV10";
        case kRemoveObserverV10:
            return "RemoveObserverV10";
        case kAddObserverLocal:
            return "AddObserverLocal";
        case kRemoveObserverLocal:
            return "RemoveObserverLocal";
        case kAddObserver:
            return "AddObserver";
        case kRemoveObserver:
            return "RemoveObserver";
        default:
            return command;  // answered with status 23; still a well-formed message
    }
}

nlohmann::json ReadyKindJson(int32_t kind) {
    if (kind == kKindReady) {
        return "KindReady";
    }
    if (kind == kKindNotReady) {
        return "KindNotReady";
    }
    return kind;  // changes no state
}

// The message may end anywhere inside the name field, so its length is a range and not one size.
// The name starts at byte 16, so a 17-byte request holds one character of it, which must be the
// NUL of an empty name.
Decoded ConnectRequestOf(std::span<const uint8_t> bytes, const DecodeContext& context) {
    constexpr const char* type = "ConnectRequest";
    constexpr std::size_t nameOffset = offsetof(ConnectRequest, name);
    if (bytes.size() <= nameOffset || bytes.size() > sizeof(ConnectRequest)) {
        return Decoded::Problem(
            type, std::to_string(bytes.size()) + " bytes: a connect request has 17 to 144");
    }
    const auto request = RecordOf<ConnectRequest>(bytes);
    // Only the name bytes that arrived are searched for the NUL: a 30-byte request leaves 30 - 16
    // = 14 of them.
    const auto name = TextIn(request.name, bytes.size() - nameOffset);
    if (!name) {
        return Decoded::Problem(type, "the name has no terminating NUL");
    }
    nlohmann::json command = request.command;
    if (request.command == kConnect) {
        command = "connect";
    } else if (request.command == kDisconnect) {
        command = "disconnect";
    }
    return Decoded::Fields(type, {{"command", command},
                                  {"subject_control", context.EntryJson(request.subjectControl)},
                                  {"name", *name}});
}

Decoded ControlMessageOf(std::span<const uint8_t> bytes, const DecodeContext& context) {
    constexpr std::string_view type = "ControlMessage";
    return WalkOwn<ControlMessage>(type, bytes, std::nullopt, [&](const ControlMessage& message) {
        nlohmann::json fields = {{"command", ControlCommandJson(message.command)},
                                 {"observer_notify", context.EntryJson(message.observerNotify)},
                                 {"skip", message.skip},
                                 {"min_units", message.minUnits},
                                 {"max_units", message.maxUnits}};
        // Passed through unread by the subject, so a name without its NUL is no fault.
        fields["name"] = TextIn(message.name).value_or(std::string_view(message.name, kNameField));
        return Decoded::Fields(std::string(type), std::move(fields));
    });
}

// The checks go from the fixed head to the count and then to the exact length that count implies,
// since NotifyBatchSize(count) and the loop over the entries both need a count known to be in
// range.
Decoded NotifyBatchOf(std::span<const uint8_t> bytes, const DecodeContext& context) {
    constexpr const char* type = "NotifyBatch";
    // A message of just the head passes here so that its count can be read, and is turned down by
    // the checks below, as a batch has at least one entry. The problem text therefore names the
    // size for one.
    if (bytes.size() < NotifyBatchSize(0)) {
        return Decoded::Problem(type, SizeProblem(bytes.size(), NotifyBatchSize(1)));
    }
    const auto batch = RecordOf<NotifyBatch>(bytes);
    if (batch.count < 1 || batch.count > kMaxNotifyEntries) {
        return Decoded::Problem(type, "entry count " + std::to_string(batch.count) +
                                          " is not 1 to " + std::to_string(kMaxNotifyEntries));
    }
    if (bytes.size() != NotifyBatchSize(batch.count)) {
        return Decoded::Problem(type, SizeProblem(bytes.size(), NotifyBatchSize(batch.count)));
    }
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < batch.count; ++i) {
        const NotifyBatchEntry& e = batch.entries[i];
        entries.push_back({{"token", e.token},
                           {"region", e.regionId},
                           {"offset", e.dataOffset},
                           {"size", e.dataSize}});
    }
    return Decoded::Fields(type, {{"subject_ready", context.EntryJson(batch.subjectReady)},
                                  {"units", batch.units},
                                  {"entries", entries}});
}

// Items of two sizes lie packed one after another, so they are found by walking: at moves past
// each item and must end exactly at length. A 12-byte region item followed by an inline item with
// 5 data bytes takes 12 + 13, so length must be 25 and count 2.
Decoded NotifyMessageV10Of(std::span<const uint8_t> bytes, const DecodeContext& context) {
    constexpr const char* type = "NotifyMessageV10";
    constexpr std::size_t head = offsetof(NotifyMessageV10, items);
    if (bytes.size() < head) {
        return Decoded::Problem(type, SizeProblem(bytes.size(), head));
    }
    const auto message = RecordOf<NotifyMessageV10>(bytes);
    // The sign is tested first because a negative length cast to size_t would become a huge
    // number. Once this passes, the item bytes are known to fit the array and to be present in the
    // message.
    if (message.length < 0 || message.length > kNotifyItemArea ||
        bytes.size() != head + static_cast<std::size_t>(message.length)) {
        return Decoded::Problem(type, "item bytes " + std::to_string(message.length) +
                                          " do not match the " + std::to_string(bytes.size()) +
                                          "-byte message (at most 236)");
    }
    nlohmann::json items = nlohmann::json::array();
    std::size_t at = 0;
    const std::size_t length = static_cast<std::size_t>(message.length);
    // Uses memcpy since an inline item of odd size leaves the next item at an unaligned offset.
    // The caller must have checked that four bytes are there.
    auto word = [&](std::size_t offset) {
        int32_t value = 0;
        std::memcpy(&value, message.items + offset, sizeof value);
        return value;
    };
    for (int32_t i = 0; i < message.count; ++i) {
        // Eight bytes are the least an item takes: its kind and one more word. This keeps both
        // reads below in bounds, keeps length - at - 8 from wrapping below zero, and ends the loop
        // early when count is far larger than the bytes allow.
        if (at + 8 > length) {
            return Decoded::Problem(type, "item " + std::to_string(i) + " of " +
                                              std::to_string(message.count) +
                                              " lies beyond the item bytes");
        }
        const int32_t kind = word(at);
        // A region item needs a third word, so one with only 8 to 11 bytes left falls through to
        // the problem at the end.
        if (kind == kItemRegion && at + 12 <= length) {
            items.push_back({{"kind", "ItemRegion"},
                             {"region", word(at + 4)},
                             {"offset", static_cast<uint32_t>(word(at + 8))}});
            at += 12;
        } else if (kind == kItemInline && word(at + 4) >= 0 &&
                   static_cast<std::size_t>(word(at + 4)) <= length - at - 8) {
            const std::size_t size = static_cast<std::size_t>(word(at + 4));
            const std::string hex = Hex(std::span(message.items + at + 8, size));
            items.push_back({{"kind", "ItemInline"}, {"size", size}, {"data", hex}});
            at += 8 + size;
        } else {
            return Decoded::Problem(type, "item " + std::to_string(i) + " of kind " +
                                              std::to_string(kind) + " does not fit");
        }
    }
    // A negative count skips the loop and is caught here, as are bytes left over after the last
    // item. Zero items in zero item bytes are accepted.
    if (message.count < 0 || at != length) {
        return Decoded::Problem(type, std::to_string(message.count) + " items do not fill the " +
                                          std::to_string(length) + " item bytes");
    }
    return Decoded::Fields(
        type, {{"subject_ready", context.EntryJson(message.subjectReady)}, {"items", items}});
}

// The problem of a report whose head is cut short, or whose count of `what` is not 0 to `most`
// or does not make the message's length (`sizeOf` gives it for a count); nothing when it fits.
template <typename Report>
std::optional<Decoded> NotACountedReport(const char* type, std::span<const uint8_t> bytes,
                                         std::size_t (*sizeOf)(int32_t), int32_t most,
                                         const char* what) {
    if (bytes.size() < sizeOf(0)) {
        return Decoded::Problem(type, SizeProblem(bytes.size(), sizeOf(0)));
    }
    const auto count = Read<int32_t>(bytes.subspan(offsetof(Report, count)));
    if (count < 0 || count > most || bytes.size() != sizeOf(count)) {
        return Decoded::Problem(type, std::string(what) + " count " + std::to_string(count) +
                                          " does not fit the " + std::to_string(bytes.size()) +
                                          "-byte report (at most " + std::to_string(most) + ")");
    }
    return std::nullopt;
}

Decoded ReadyReportOf(std::span<const uint8_t> bytes, const DecodeContext& context) {
    constexpr const char* type = "ReadyReport";
    if (auto problem = NotACountedReport<ReadyReport>(type, bytes, ReadyReportSize, kMaxReadyTokens,
                                                      "token")) {
        return std::move(*problem);
    }
    const auto report = RecordOf<ReadyReport>(bytes);
    return Decoded::Fields(
        type, {{"kind", ReadyKindJson(report.kind)},
               {"observer_notify", context.EntryJson(report.observerNotify)},
               {"tokens", std::vector<int32_t>(report.tokens, report.tokens + report.count)}});
}

Decoded ReadyReportV10Of(std::span<const uint8_t> bytes, const DecodeContext& context) {
    constexpr const char* type = "ReadyReportV10";
    if (auto problem = NotACountedReport<ReadyReportV10>(type, bytes, ReadyReportV10Size,
                                                         kMaxReadyPairs, "pair")) {
        return std::move(*problem);
    }
    const auto report = RecordOf<ReadyReportV10>(bytes);
    nlohmann::json pairs = nlohmann::json::array();
    for (int i = 0; i < report.count; ++i) {
        pairs.push_back(
            {{"region", report.pairs[i].regionId}, {"offset", report.pairs[i].dataOffset}});
    }
    return Decoded::Fields(type, {{"kind", ReadyKindJson(report.kind)},
                                  {"observer_notify", context.EntryJson(report.observerNotify)},
                                  {"pairs", pairs}});
}

}  // namespace

// Bytes too short for a type word, or with an unknown one, give a problem with an empty type name;
// a known type keeps its name on its problems too.
Decoded DecodeConnectionMessage(std::span<const uint8_t> bytes, const DecodeContext& context) {
    if (bytes.size() < 4) {
        return Decoded::Problem("", std::to_string(bytes.size()) + " bytes hold no type word");
    }
    int32_t type = 0;
    std::memcpy(&type, bytes.data(), sizeof type);
    switch (type) {
        case kTypeConnectRequest:
            return ConnectRequestOf(bytes, context);
        case kTypeControlMessage:
            return ControlMessageOf(bytes, context);
        case kTypeNotifyBatch:
            return NotifyBatchOf(bytes, context);
        case kTypeNotifyMessageV10:
            return NotifyMessageV10Of(bytes, context);
        case kTypeReadyReport:
            return ReadyReportOf(bytes, context);
        case kTypeReadyReportV10:
            return ReadyReportV10Of(bytes, context);
        case kTypeOldControlMessage:
            // Library version 2.1: receivers read the type word alone and refuse it.
            return Decoded::Fields("OldControlMessage", {{"version", "2.1"}});
        case kTypeOldReadyMessage: {
            if (bytes.size() < 16) {
                return Decoded::Problem("OldReadyMessage", SizeProblem(bytes.size(), 16));
            }
            // The entry is taken out through the ReadyReport layout, so moving observerNotify in
            // that record changes this decoder as well.
            const auto entry = RecordOf<ReadyReport>(bytes).observerNotify;
            return Decoded::Fields(
                "OldReadyMessage",
                {{"version", "2.1"}, {"observer_notify", context.EntryJson(entry)}});
        }
        default:
            return Decoded::Problem("", "unknown message type " + std::to_string(type));
    }
}

Decoded DecodeStatusReply(std::string type, std::span<const uint8_t> bytes) {
    return WalkOwn<ReplyRecord>(type, bytes, std::nullopt, [&](const ReplyRecord& reply) {
        if (reply.tag != kTypeReplyTag) {
            return Decoded::Problem(std::move(type),
                                    "reply tag " + std::to_string(reply.tag) + " is not 2");
        }
        return Decoded::Fields(std::move(type), {{"status", reply.status}});
    });
}

Decoded DecodeConnectReply(std::span<const uint8_t> bytes, const DecodeContext&) {
    return DecodeStatusReply("ConnectReply", bytes);
}

Decoded DecodeControlReply(std::span<const uint8_t> bytes, const DecodeContext& context) {
    return WalkOwn<ControlReplyMessage>(
        "ControlReplyMessage", bytes, std::nullopt, [&](const ControlReplyMessage& reply) {
            return Decoded::Fields("ControlReplyMessage",
                                   {{"status", reply.status},
                                    {"subject_ready", context.EntryJson(reply.subjectReady)},
                                    {"level", reply.level}});
        });
}

}  // namespace host::decode
