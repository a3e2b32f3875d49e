/*
 * Decodes a capture, one JSON object per line, into JSON records and, through TextOf, into one
 * line of readable text each. A CaptureDecoder keeps state: object lines teach it names, and
 * requests wait in pending_ for their reply, whose bytes are read according to what was asked.
 * Lines must therefore be fed in capture order. DecodeRecord sorts a line by its event; messages
 * go on to DecodeMessage, which finds the reading of a request through DecodeRequest. A line that
 * cannot be read is not dropped but becomes a record that names the problem.
 */
#include "capture_decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <optional>
#include <vector>

#include "capture_line.h"
#include "connection_decoders.h"

namespace host::decode {
namespace {

// Each character's value as a lower-case hex digit, 16 for any other.
constexpr std::array<uint8_t, 256> kHexDigits = [] {
    std::array<uint8_t, 256> digits{};
    digits.fill(16);
    for (int c = 0; c < 10; ++c) {
        digits['0' + c] = static_cast<uint8_t>(c);
    }
    for (int c = 0; c < 6; ++c) {
        digits['a' + c] = static_cast<uint8_t>(10 + c);
    }
    return digits;
}();

// Two digits make a byte, the high one first: "a3" gives 10 << 4 | 3 = 163. An odd count, or a
// character other than a lower-case hex digit, fails the whole string; no digits at all give no
// bytes, which is not a failure.
std::optional<std::vector<uint8_t>> BytesOfHex(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t high = kHexDigits[static_cast<unsigned char>(hex[2 * i])];
        const uint8_t low = kHexDigits[static_cast<unsigned char>(hex[2 * i + 1])];
        // Valid digits use the low four bits and 16 sets the fifth, so one test covers both: for
        // "4g" it is 4 | 16 = 20.
        if ((high | low) > 15) {
            return std::nullopt;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

// A line's field, null when it has none.
const nlohmann::json* FieldOf(const nlohmann::json& line, std::string_view key) {
    const auto& fields = line.get_ref<const nlohmann::json::object_t&>();
    const auto found = fields.find(key);
    return found == fields.end() ? nullptr : &found->second;
}
// nlohmann stores a parsed number without sign or fraction as unsigned, so -1 and 1.0 are no
// counts.
bool IsCount(const nlohmann::json& line, std::string_view key) {
    const nlohmann::json* field = FieldOf(line, key);
    return field != nullptr && field->is_number_unsigned();
}
// Unlike a count, an id may be negative: is_number_integer accepts signed and unsigned alike.
bool IsId(const nlohmann::json& line, std::string_view key) {
    const nlohmann::json* field = FieldOf(line, key);
    return field != nullptr && field->is_number_integer();
}

// The "line" key marks a record as unreadable: DecodeRecord and UnescapedText test for it.
// KeptFields drops a "line" that the capture itself gives, so input cannot set the mark.
nlohmann::json Unreadable(uint64_t lineNumber, std::string problem, std::string_view raw) {
    return {{"line", lineNumber},
            {"type", "Unreadable"},
            {"problem", std::move(problem)},
            {"raw", std::string(raw)}};
}

// The keys decode writes itself, or reads into others: a line cannot give them.
constexpr std::string_view kDecodedKeys[] = {"from",   "to",   "sel",   "data",    "oid",
                                             "rid",    "line", "entry", "fields",  "object",
                                             "region", "raw",  "type",  "problem", "selector"};

// The line's fields as they are, but for those decode reads into others or writes itself: a field
// the kernel adds to its lines reaches the decoded lines, and all that shows them, without a
// change here.
nlohmann::json KeptFields(const nlohmann::json& line) {
    nlohmann::json kept = nlohmann::json::object();
    auto& keptFields = kept.get_ref<nlohmann::json::object_t&>();
    for (const auto& [key, value] : line.get_ref<const nlohmann::json::object_t&>()) {
        if (std::find(std::begin(kDecodedKeys), std::end(kDecodedKeys), key) ==
            std::end(kDecodedKeys)) {
            // In key order already: each goes at the end.
            keptFields.emplace_hint(keptFields.end(), key, value);
        }
    }
    return kept;
}

const char* RegionType(const std::string& event) {
    if (event == "region_create") {
        return "RegionCreate";
    }
    if (event == "region_attach") {
        return "RegionAttach";
    }
    if (event == "region_detach") {
        return "RegionDetach";
    }
    if (event == "region_delete") {
        return "RegionDelete";
    }
    return nullptr;
}

// Chooses how the reply to a connection message is read from the type its request decoded to. Any
// type but the two below gets a status reply named after the request, or plain "Reply" when the
// request had no type.
ReplyDecoder ConnectionReplyDecoder(const Decoded& request) {
    if (request.type == "ConnectRequest") {
        return [](std::span<const uint8_t> bytes, const DecodeContext& context, const Decoded&) {
            return DecodeConnectReply(bytes, context);
        };
    }
    if (request.type == "ControlMessage") {
        return [](std::span<const uint8_t> bytes, const DecodeContext& context, const Decoded&) {
            return DecodeControlReply(bytes, context);
        };
    }
    return [](std::span<const uint8_t> bytes, const DecodeContext&, const Decoded& answered) {
        return DecodeStatusReply(answered.type.empty() ? "Reply" : answered.type + "Reply", bytes);
    };
}

}  // namespace

CaptureDecoder::CaptureDecoder(LoadedEntryNames loadedEntries) {
    context_.loadedEntries = std::move(loadedEntries);
    // Looks in names_ at each call, so a name counts from its object line on. The kernel is 0 and
    // needs no object line; an id not yet named gives nothing, and decoding goes on without the
    // name.
    context_.objectName = [this](int32_t id) -> std::optional<std::string> {
        if (id == 0) {
            return "kernel";
        }
        const auto found = names_.find(id);
        if (found == names_.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

// For a line given up because of its length: call it in place of DecodeLine, so that the numbers
// of the lines after it still match the capture. The raw text is left empty.
nlohmann::json CaptureDecoder::TooLong(std::size_t limit) {
    return Unreadable(++lineNumber_, "longer than " + std::to_string(limit) + " bytes", "");
}

nlohmann::json CaptureDecoder::DecodeLine(std::string_view text) {
    return DecodeRecord(ParseCaptureLine(text), text);
}

// Takes the parsed line beside its text, so a caller that needs both, as DecodeCapture does,
// parses once. The number goes up before any check, so refused lines are counted too.
nlohmann::json CaptureDecoder::DecodeRecord(const nlohmann::json& line, std::string_view text) {
    ++lineNumber_;
    if (line.is_discarded() || !line.is_object()) {
        return Unreadable(lineNumber_, "not a JSON object", text);
    }
    const nlohmann::json* eventField = FieldOf(line, "event");
    if (eventField == nullptr || !eventField->is_string()) {
        return Unreadable(lineNumber_, "no event", text);
    }
    const auto& event = eventField->get_ref<const std::string&>();
    if (event == "object") {
        if (!IsId(line, "oid") || !line.contains("name") || !line["name"].is_string()) {
            return Unreadable(lineNumber_, "an object line needs oid and name", text);
        }
        names_[line["oid"].get<int64_t>()] = line["name"].get<std::string>();
        nlohmann::json out = KeptFields(line);
        out["oid"] = line["oid"];
        out["type"] = "Object";
        return out;
    }
    if (const char* type = RegionType(event)) {
        if (!IsId(line, "oid") || !IsId(line, "rid") || !IsCount(line, "size")) {
            return Unreadable(lineNumber_, "a region line needs oid, rid and size", text);
        }
        nlohmann::json out = KeptFields(line);
        out["object"] = context_.ObjectJson(line["oid"].get<int32_t>());
        out["region"] = line["rid"];
        out["type"] = type;
        return out;
    }
    if (event == "send" || event == "call" || event == "send_for_reply" || event == "reply") {
        nlohmann::json decoded = DecodeMessage(line);
        // DecodeMessage sets "line" only when a needed field is missing or of the wrong kind. It
        // does not have the line's text, so the raw text is added here.
        if (decoded.contains("line")) {
            decoded["raw"] = std::string(text);
        }
        return decoded;
    }
    return Unreadable(lineNumber_, "unknown event '" + event + "'", text);
}

// Works in three steps: check the fields, decode the bytes as a request or a reply, then write
// either "fields" or "problem" with "raw". DecodeRecord has already made sure that "event" is a
// string.
nlohmann::json CaptureDecoder::DecodeMessage(const nlohmann::json& line) {
    const auto& event = FieldOf(line, "event")->get_ref<const std::string&>();
    const bool isReply = event == "reply";
    const nlohmann::json* data = FieldOf(line, "data");
    const nlohmann::json* seq = FieldOf(line, "seq");
    const nlohmann::json* time = FieldOf(line, "t_ms");
    const nlohmann::json* fromField = FieldOf(line, "from");
    const nlohmann::json* toField = FieldOf(line, "to");
    const nlohmann::json* sizeField = FieldOf(line, "size");
    // The request a reply answers, or the entry a request is for.
    const nlohmann::json* reOrSel = FieldOf(line, isReply ? "re" : "sel");
    const auto isCount = [](const nlohmann::json* field) {
        return field != nullptr && field->is_number_unsigned();
    };
    const auto isId = [](const nlohmann::json* field) {
        return field != nullptr && field->is_number_integer();
    };
    if (!isCount(seq) || !isCount(time) || !isId(fromField) || !isId(toField) ||
        !isCount(sizeField) || data == nullptr || !data->is_string() || !isCount(reOrSel)) {
        return {{"line", lineNumber_},
                {"type", "Unreadable"},
                {"problem", "a message line needs seq, t_ms, from, to, " +
                                std::string(isReply ? "re" : "sel") + ", size and data"}};
    }
    const auto from = fromField->get<int64_t>();
    const auto to = toField->get<int64_t>();
    nlohmann::json out = KeptFields(line);
    out["from"] = context_.ObjectJson(static_cast<int32_t>(from));
    out["to"] = context_.ObjectJson(static_cast<int32_t>(to));
    const auto& hex = data->get_ref<const std::string&>();
    const std::optional<std::vector<uint8_t>> bytes = BytesOfHex(hex);
    const auto size = sizeField->get<uint64_t>();
    Decoded decoded;
    if (!isReply) {
        const auto selector = reOrSel->get<uint64_t>();
        out["selector"] = selector;
        if (const auto name = context_.objectName(static_cast<int32_t>(to))) {
            if (const auto entry = context_.EntryNameOf(*name, static_cast<uint32_t>(selector))) {
                out["entry"] = *entry;
            }
        }
    }
    // The hex must agree with the size: "0a1b" is good for size 2 only. A request failing here is
    // not stored as pending, so its reply will be reported as answering no request.
    if (!bytes || bytes->size() != size) {
        decoded = Decoded::Problem("", "data is not " + std::to_string(size) + " bytes of hex");
    } else if (isReply) {
        const auto pending = pending_.find(reOrSel->get<uint64_t>());
        if (pending == pending_.end()) {
            decoded = Decoded::Problem("", "answers no request of this capture");
        } else {
            const Pending& answered = pending->second;
            decoded = answered.entry != nullptr
                          ? DecodeSystemReply(*answered.entry, *bytes, context_, answered.request)
                          : answered.reply(*bytes, context_, answered.request);
            // One request takes one reply; a second with the same "re" finds nothing. `answered`
            // refers into the map, so the erase has to come after the decoding.
            pending_.erase(pending);
        }
    } else {
        Pending answer;
        DecodeRequest(to, static_cast<uint32_t>(reOrSel->get<uint64_t>()), *bytes, answer);
        if (event == "send") {  // nothing answers it
            decoded = std::move(answer.request);
        } else {
            // Copied, not moved as above: the pending entry needs the request again to read the
            // reply.
            decoded = answer.request;
            pending_[seq->get<uint64_t>()] = std::move(answer);
        }
    }
    out["type"] = decoded.type.empty() ? "Undecoded" : decoded.type;
    if (decoded.problem.empty()) {
        out["fields"] = std::move(decoded.fields);
    } else {
        out["problem"] = decoded.problem;
        out["raw"] = hex;
    }
    return out;
}

// Tries a system entry by target name and selector first, then a lifecycle event, and takes the
// rest as a connection message. It sets either `entry` or `reply`, and DecodeMessage decides by
// `entry` how to read the answer. Where no system entry matches, a loaded object's selector 2 is
// thus a lifecycle event and its selector 4 a connection message, as is anything sent to an object
// without a known name.
void CaptureDecoder::DecodeRequest(int64_t to, uint32_t selector, std::span<const uint8_t> bytes,
                                   Pending& answer) const {
    const std::optional<std::string> target = context_.objectName(static_cast<int32_t>(to));
    if (target) {
        const wire::SystemEntry* entry = wire::FindRequestEntry(*target, selector);
        if (entry != nullptr && entry->request != wire::Record::ConnectionMessage) {
            answer.entry = entry;
            answer.request = DecodeSystemRequest(*entry, bytes, context_);
            return;
        }
        // Selectors 0 to 3 of a loaded object take the lifecycle events.
        if (selector <= 3 && !wire::IsSystemObject(*target) && to != 0) {
            answer.reply = DecodeLifecycleReply;
            answer.request = DecodeLifecycleEvent(bytes, context_);
            return;
        }
    }
    answer.request = DecodeConnectionMessage(bytes, context_);
    answer.reply = ConnectionReplyDecoder(answer.request);
}

void DecodeCapture(std::istream& capture, const std::function<void(const DecodedLine&)>& take,
                   const LoadedEntryNames& loadedEntries) {
    CaptureDecoder decoder(loadedEntries);
    // One object serves every line, so `take` must copy what it wants to keep past its return.
    DecodedLine line;
    while (std::getline(capture, line.text)) {
        line.record = ParseCaptureLine(line.text);
        line.decoded = decoder.DecodeRecord(line.record, line.text);
        take(line);
    }
}

std::string DumpJson(const nlohmann::json& json) {
    // On one line, with non-ASCII characters as they are. Bytes that are not valid UTF-8 become
    // the replacement character; with nlohmann's default handling dump would throw on them.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Every control character as \xNN (C1 controls, two bytes in UTF-8, as \u00NN): a name or a raw
// line from the capture can neither forge a line nor reach the terminal as an escape sequence.
std::string EscapeControls(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    char code[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7f) {
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            escaped += code;
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            std::snprintf(code, sizeof code, "\\u%04x", next);
            escaped += code;
            ++i;
        } else {
            escaped += static_cast<char>(byte);
        }
    }
    return escaped;
}

// The fields a line has beyond those its text below is made of, as " key=value" each.
std::string OtherFieldsText(const nlohmann::json& decoded) {
    // A key that UnescapedText prints by itself has to be here, or it would appear twice. A field
    // not listed, say one named depth with value 3, is added as " depth=3".
    static constexpr std::string_view kInText[] = {
        "seq",  "t_ms",   "event",   "from", "to",   "selector", "entry", "re",     "size",
        "type", "fields", "problem", "raw",  "line", "oid",      "name",  "object", "region"};
    std::string text;
    for (const auto& [key, value] : decoded.items()) {
        if (std::find(std::begin(kInText), std::end(kInText), key) == std::end(kInText)) {
            text += " " + key + "=" + DumpJson(value);
        }
    }
    return text;
}

// Tells the kinds of record apart by their keys and type, the unreadable ones first, as these lack
// the keys the later branches read. A message reads like "#7 120ms send A -> B:4 ControlMessage
// key=1", with the entry's name after a dot instead of ":4" when it is known.
std::string UnescapedText(const nlohmann::json& decoded) {
    std::string text;
    auto fieldsText = [](const nlohmann::json& fields) {
        std::string out;
        for (const auto& [key, value] : fields.items()) {
            out += " " + key + "=" + DumpJson(value);
        }
        return out;
    };
    const std::string type = decoded.value("type", "");
    if (decoded.contains("line")) {
        const std::string raw = decoded.value("raw", "");
        return "line " + std::to_string(decoded["line"].get<uint64_t>()) + ": " +
               decoded.value("problem", "") + (raw.empty() ? "" : ": " + raw);
    }
    if (type == "Object") {
        return "object " + DumpJson(decoded["oid"]) + " " + decoded.value("name", "") +
               OtherFieldsText(decoded);
    }
    if (!decoded.contains("seq")) {  // a region event
        return type + " " + DumpJson(decoded["object"]) + " region=" + DumpJson(decoded["region"]) +
               " size=" + DumpJson(decoded["size"]) + OtherFieldsText(decoded);
    }
    auto name = [](const nlohmann::json& who) {
        return who.is_string() ? who.get<std::string>() : DumpJson(who);
    };
    text = "#" + DumpJson(decoded["seq"]) + " " + DumpJson(decoded["t_ms"]) + "ms " +
           decoded.value("event", "") + " " + name(decoded["from"]) + " -> " + name(decoded["to"]);
    if (decoded.contains("entry")) {
        text += "." + decoded.value("entry", "");
    } else if (decoded.contains("selector")) {
        text += ":" + DumpJson(decoded["selector"]);
    }
    if (decoded.contains("re")) {
        text += " (re #" + DumpJson(decoded["re"]) + ")";
    }
    text += OtherFieldsText(decoded);
    text += " " + type;
    if (decoded.contains("fields")) {
        text += fieldsText(decoded["fields"]);
    } else {
        text += " RAW " + decoded.value("raw", "") + " (" + decoded.value("problem", "") + ")";
    }
    return text;
}

}  // namespace

std::string TextOf(const nlohmann::json& decoded) {
    // Escapes the finished text once, so that each piece put into it, be it a name, a raw line or
    // a field, goes through the same step.
    return EscapeControls(UnescapedText(decoded));
}

}  // namespace host::decode
