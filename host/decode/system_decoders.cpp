/*
 * Decodes the requests and replies of system entries, and lifecycle events with their replies,
 * into named fields. The entry says which record each direction uses: a few records have a decoder
 * here, and the others are walked by their layout. A reply needs its request decoded beforehand,
 * because the request's type gives the reply its name and, for a primitive reply, decides whether
 * an angle is read. Counts and payload sizes come from the message, so they are checked before
 * they bound a loop or a copy.
 */
#include "system_decoders.h"

#include <array>

#include "connection_decoders.h"
#include "record_walk.h"
#include "robot/degrees.h"
#include "wire/decode.h"
#include "wire/system_entries.h"
#include "wire/system_object_records.h"

namespace host::decode {
namespace {

using namespace host::wire;

nlohmann::json PairJson(const RobotPair& pair) {
    return nlohmann::json::array({pair.first, pair.second});
}

// The records with a field whose meaning depends on another: a walk of their own each.

Decoded ItemsOf(std::string_view type, std::span<const uint8_t> bytes, const DecodeContext&) {
    return WalkOwn<RobotItemsMessage>(
        type, bytes, kItemsRequestType, [&](const RobotItemsMessage& items) {
            // The count bounds the loop over the fixed array below, so it is checked first. The 8
            // in the text is written out and has to change together with kMaxRequestItems.
            if (items.count < 0 || items.count > kMaxRequestItems) {
                return Decoded::Problem(
                    std::string(type),
                    "item count " + std::to_string(items.count) + " is not 0 to 8");
            }
            nlohmann::json words = nlohmann::json::array();
            for (int32_t i = 0; i < items.count; ++i) {
                words.push_back(items.items[i].word);
            }
            return Decoded::Fields(std::string(type), {{"pair", PairJson(items.pair)},
                                                       {"request_id", items.requestId},
                                                       {"items", words}});
        });
}

Decoded PayloadOf(std::string_view type, std::span<const uint8_t> bytes, const DecodeContext&) {
    return WalkOwn<PrimitiveMessage>(
        type, bytes, kPrimitiveType, [&](const PrimitiveMessage& message) {
            // The negative case must be refused before the cast to size_t below, which would turn
            // -1 into an enormous length. Only the bytes the sender declared are shown, not the
            // rest of the field.
            if (message.payloadSize < 0 ||
                message.payloadSize > static_cast<int32_t>(kPayloadField)) {
                return Decoded::Problem(
                    std::string(type),
                    "payload of " + std::to_string(message.payloadSize) + " bytes (at most 192)");
            }
            const auto payload =
                std::span(message.payload, static_cast<std::size_t>(message.payloadSize));
            return Decoded::Fields(std::string(type), {{"code", message.code},
                                                       {"pair", PairJson(message.pair)},
                                                       {"request_id", message.requestId},
                                                       {"payload", Hex(payload)}});
        });
}

struct PrimitiveKind {
    int32_t code;
    const char* name;
    std::size_t payload;  // bytes the request needs
};
// A code missing here is reported as unknown. The names matter beyond display: PrimitiveReplyOf
// compares the request's type with "ReadJointValue" and builds the reply's name from it. No
// payload may be larger than ServoParameters, which PrimitiveOf copies into.
constexpr std::array<PrimitiveKind, 3> kPrimitiveKinds = {{
    {kStartServo, "StartJointServo", sizeof(int32_t)},
    {kConfigureServo, "ConfigureJointServo", sizeof(ServoParameters)},
    {kReadJointValue, "ReadJointValue", sizeof(int32_t)},
}};

// Named by its code: one entry carries three requests.
Decoded PrimitiveOf(std::string_view type, std::span<const uint8_t> bytes, const DecodeContext&) {
    return WalkOwn<PrimitiveMessage>(
        type, bytes, kPrimitiveType, [&](const PrimitiveMessage& message) {
            for (const PrimitiveKind& kind : kPrimitiveKinds) {
                if (kind.code != message.code) {
                    continue;
                }
                // Both sides are compared as signed numbers, so a negative size fails as too small
                // instead of wrapping to a large one. A payload longer than needed is accepted up
                // to the field's size, and the extra bytes are ignored.
                if (message.payloadSize < static_cast<int32_t>(kind.payload) ||
                    message.payloadSize > static_cast<int32_t>(kPayloadField)) {
                    // The problem already carries the specific name, so even a malformed request
                    // gives its reply the right type.
                    return Decoded::Problem(
                        kind.name, "payload of " + std::to_string(message.payloadSize) +
                                       " bytes where it needs " + std::to_string(kind.payload) +
                                       " to 192");
                }
                // One struct serves all three kinds. Starting a servo and reading a joint copy
                // only four bytes, which fill `id` because it leads ServoParameters; the rest
                // stays zero. That is why the gains are shown only for kConfigureServo, where the
                // whole struct was copied.
                ServoParameters payload{};
                std::memcpy(&payload, message.payload, kind.payload);
                nlohmann::json fields = JointJson(payload.id);
                fields["code"] = message.code;
                if (message.code == kConfigureServo) {
                    fields["gains"] = payload.parameter;
                }
                return Decoded::Fields(kind.name, std::move(fields));
            }
            return Decoded::Problem(std::string(type), "unknown primitive request code " +
                                                           std::to_string(message.code));
        });
}

// A reading carries the joint's angle; every other answer only its status.
Decoded PrimitiveReplyOf(std::span<const uint8_t> bytes, const DecodeContext&,
                         const Decoded& request) {
    const std::string type = request.type + "Reply";
    return WalkOwn<PrimitiveMessage>(
        type, bytes, kPrimitiveType, [&](const PrimitiveMessage& reply) {
            nlohmann::json fields = {{"status", reply.status}};
            // With a nonzero status the payload is not looked at, so a failed reading shows its
            // status alone and is not reported as too short.
            if (request.type == "ReadJointValue" && reply.status == 0) {
                if (reply.payloadSize < static_cast<int32_t>(sizeof(JointValue))) {
                    return Decoded::Problem(type, "reading of " +
                                                      std::to_string(reply.payloadSize) +
                                                      " bytes where it needs 16");
                }
                JointValue value{};
                std::memcpy(&value, reply.payload, sizeof value);
                // The angle is given twice: as the integer received, in micro-radians, and
                // converted to degrees for reading.
                fields["angle_urad"] = value.value;
                fields["angle_deg"] = DegreesOf(value.value);
            }
            return Decoded::Fields(type, std::move(fields));
        });
}

// Nothing in this system calls the object manager, and its requests have no layout of their own.
Decoded ObjectManagerDataOf(std::string_view type, std::span<const uint8_t> bytes,
                            const DecodeContext&) {
    // No length is checked, so a message of any size decodes, an empty one to an empty string.
    return Decoded::Fields(std::string(type), {{"data", Hex(bytes)}});
}

using TypedDecoder = Decoded (*)(std::string_view type, std::span<const uint8_t>,
                                 const DecodeContext&);

// Picks the decoder for a request record that has one here; nullptr tells the caller to walk the
// record's layout instead. A record given a decoder of its own must be added to this switch, or it
// takes the layout path.
TypedDecoder OwnWalk(Record record) {
    switch (record) {
        case Record::RobotItems:
            return ItemsOf;
        case Record::RobotPayload:
            return PayloadOf;
        case Record::Primitive:
            return PrimitiveOf;
        case Record::ObjectManagerData:
            return ObjectManagerDataOf;
        default:
            return nullptr;
    }
}

Decoded StatusReplyOf(std::span<const uint8_t> bytes, const DecodeContext&,
                      const Decoded& request) {
    return DecodeStatusReply(request.type + "Reply", bytes);
}

}  // namespace

Decoded DecodeSystemRequest(const SystemEntry& entry, std::span<const uint8_t> bytes,
                            const DecodeContext& context) {
    if (const TypedDecoder own = OwnWalk(entry.request)) {
        return own(entry.type, bytes, context);
    }
    return WalkRecord(std::string(entry.type), LayoutOfRecord(entry.request), bytes, context);
}

Decoded DecodeSystemReply(const SystemEntry& entry, std::span<const uint8_t> bytes,
                          const DecodeContext& context, const Decoded& request) {
    // These two reply records are handled before the layout walk because both need the decoded
    // request: its type names the reply, and a primitive reply's fields depend on it too.
    if (entry.reply == Record::StatusReply) {
        return StatusReplyOf(bytes, context, request);
    }
    if (entry.reply == Record::PrimitiveReply) {
        return PrimitiveReplyOf(bytes, context, request);
    }
    return WalkRecord(request.type + "Reply", LayoutOfRecord(entry.reply), bytes, context);
}

Decoded DecodeLifecycleEvent(std::span<const uint8_t> bytes, const DecodeContext&) {
    constexpr std::string_view type = "LifecycleEvent";
    // The event has no type word to compare, so its length is the only check made on the bytes.
    return WalkOwn<LifecycleEvent>(type, bytes, std::nullopt, [&](const LifecycleEvent& event) {
        static constexpr std::array<const char*, 4> kEvents = {"initialise", "start", "stop",
                                                               "destroy"};
        const int32_t code = event.code;
        nlohmann::json shown = code;
        // A code outside the table stays a number rather than becoming a problem: 2 is shown as
        // "stop", 7 as 7. The lower bound keeps a negative code from being used as an index.
        if (code >= 0 && code < static_cast<int32_t>(kEvents.size())) {
            shown = kEvents[static_cast<std::size_t>(code)];
        }
        return Decoded::Fields(
            std::string(type),
            {{"event", shown}, {"word_a", event.wordA}, {"word_b", event.wordB}});
    });
}

// The name is fixed, so unlike a system entry's reply this one does not depend on the request.
Decoded DecodeLifecycleReply(std::span<const uint8_t> bytes, const DecodeContext&, const Decoded&) {
    return DecodeStatusReply("LifecycleReply", bytes);
}

}  // namespace host::decode
