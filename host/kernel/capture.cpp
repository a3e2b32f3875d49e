#include "capture.h"

namespace host {
namespace {

const char* MessageEventName(MessageEvent event) {
    switch (event) {
        case MessageEvent::Send:
            return "send";
        case MessageEvent::Call:
            return "call";
        case MessageEvent::SendForReply:
            return "send_for_reply";
        case MessageEvent::Reply:
            return "reply";
    }
    return "?";
}

const char* RegionEventName(RegionEvent event) {
    switch (event) {
        case RegionEvent::Create:
            return "region_create";
        case RegionEvent::Attach:
            return "region_attach";
        case RegionEvent::Detach:
            return "region_detach";
        case RegionEvent::Delete:
            return "region_delete";
    }
    return "?";
}

void WriteJsonString(std::ostream& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out << '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (byte < 0x20) {
            out << "\\u00" << kHex[byte >> 4] << kHex[byte & 15];
        } else {
            out << c;
        }
    }
    out << '"';
}

}  // namespace

void Capture::Object(ObjectId id, std::string_view name) {
    if (stream_ == nullptr) {
        return;
    }
    *stream_ << "{\"event\":\"object\",\"oid\":" << id << ",\"name\":";
    WriteJsonString(*stream_, name);
    *stream_ << "}\n";
}

void Capture::Message(uint64_t seq, uint64_t timeMs, MessageEvent event, ObjectId from, ObjectId to,
                      std::optional<uint32_t> selector, std::optional<uint64_t> re,
                      const void* data, std::size_t size) {
    if (stream_ == nullptr) {
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::ostream& out = *stream_;
    out << "{\"seq\":" << seq << ",\"t_ms\":" << timeMs << ",\"event\":\""
        << MessageEventName(event) << "\",\"from\":" << from << ",\"to\":" << to;
    if (selector) {
        out << ",\"sel\":" << *selector;
    }
    out << ",\"size\":" << size << ",\"data\":\"";
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        out << kHex[bytes[i] >> 4] << kHex[bytes[i] & 15];
    }
    out << '"';
    if (re) {
        out << ",\"re\":" << *re;
    }
    out << "}\n";
}

void Capture::Region(RegionEvent event, ObjectId id, int32_t regionId, std::size_t size) {
    if (stream_ == nullptr) {
        return;
    }
    *stream_ << "{\"event\":\"" << RegionEventName(event) << "\",\"oid\":" << id
             << ",\"rid\":" << regionId << ",\"size\":" << size << "}\n";
}

}  // namespace host
