#include "capture.h"

#include <array>
#include <charconv>
#include <cstring>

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

// Each byte's two hex digits, looked up whole: the data of every message is written this way.
constexpr auto kHexPairs = [] {
    constexpr char kHex[] = "0123456789abcdef";
    std::array<char, 512> pairs{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        pairs[2 * byte] = kHex[byte >> 4];
        pairs[2 * byte + 1] = kHex[byte & 15];
    }
    return pairs;
}();

// `name` (the JSON up to the value) and the number after it.
template <typename T>
void AppendField(std::string& line, std::string_view name, T value) {
    line += name;
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    line.append(text, result.ptr);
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
    std::string& line = line_;
    line.clear();
    AppendField(line, "{\"seq\":", seq);
    AppendField(line, ",\"t_ms\":", timeMs);
    line += ",\"event\":\"";
    line += MessageEventName(event);
    AppendField(line, "\",\"from\":", from);
    AppendField(line, ",\"to\":", to);
    if (selector) {
        AppendField(line, ",\"sel\":", *selector);
    }
    AppendField(line, ",\"size\":", size);
    line += ",\"data\":\"";
    const std::size_t hexAt = line.size();
    line.resize(hexAt + 2 * size);
    const auto* bytes = static_cast<const uint8_t*>(data);
    char* hex = line.data() + hexAt;
    for (std::size_t i = 0; i < size; ++i) {
        std::memcpy(hex + 2 * i, &kHexPairs[2 * std::size_t{bytes[i]}], 2);
    }
    line += '"';
    if (re) {
        AppendField(line, ",\"re\":", *re);
    }
    line += "}\n";
    stream_->write(line.data(), static_cast<std::streamsize>(line.size()));
}

void Capture::Region(RegionEvent event, ObjectId id, int32_t regionId, std::size_t size) {
    if (stream_ == nullptr) {
        return;
    }
    std::string& line = line_;
    line.clear();
    line += "{\"event\":\"";
    line += RegionEventName(event);
    AppendField(line, "\",\"oid\":", id);
    AppendField(line, ",\"rid\":", regionId);
    AppendField(line, ",\"size\":", size);
    line += "}\n";
    stream_->write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace host
