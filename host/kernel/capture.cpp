#include "capture.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace host {
namespace {

std::string_view MessageEventName(MessageEvent event) {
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

std::string_view RegionEventName(RegionEvent event) {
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

static_assert(std::endian::native == std::endian::little, "the first byte's digits come first");

// Four bytes' eight hex digits at once: each nibble spread into a byte of its own (each byte
// into a 16-bit lane, its high nibble first), then all made digits together: 6 added carries a
// nibble of 10 or more into the bit above, which adds the 39 from '9' + 1 to 'a'.
uint64_t HexOfFour(uint32_t bytes) {
    uint64_t lanes = bytes;
    lanes = (lanes | lanes << 16) & 0x0000FFFF0000FFFFULL;
    lanes = (lanes | lanes << 8) & 0x00FF00FF00FF00FFULL;
    const uint64_t nibbles = (lanes >> 4 & 0x000F000F000F000FULL) | (lanes & 0x000F000F000F000FULL)
                                                                        << 8;
    const uint64_t letters = (nibbles + 0x0606060606060606ULL) >> 4 & 0x0101010101010101ULL;
    return nibbles + 0x3030303030303030ULL + letters * ('a' - '9' - 1);
}

// `size` bytes' hex digits at `at`; gives their end.
char* PutHex(char* at, const uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        uint32_t four = 0;
        std::memcpy(&four, bytes + i, sizeof four);
        const uint64_t digits = HexOfFour(four);
        std::memcpy(at + 2 * i, &digits, sizeof digits);
    }
    for (; i < size; ++i) {
        std::memcpy(at + 2 * i, &kHexPairs[2 * std::size_t{bytes[i]}], 2);
    }
    return at + 2 * size;
}

char* Put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// `name` (the JSON up to the value) and the number after it.
template <typename T>
char* PutField(char* at, std::string_view name, T value) {
    at = Put(at, name);
    return std::to_chars(at, at + 24, value).ptr;
}

// A line's room besides its data's digits: its names and punctuation, 24 for each number.
constexpr std::size_t kLineRoom = 320;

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
    // Made in place at the front of `line_`, grown to the longest line so far.
    if (line_.size() < kLineRoom + 2 * size) {
        line_.resize(kLineRoom + 2 * size);
    }
    char* const start = line_.data();
    char* at = PutField(start, "{\"seq\":", seq);
    at = PutField(at, ",\"t_ms\":", timeMs);
    at = Put(at, ",\"event\":\"");
    at = Put(at, MessageEventName(event));
    at = PutField(at, "\",\"from\":", from);
    at = PutField(at, ",\"to\":", to);
    if (selector) {
        at = PutField(at, ",\"sel\":", *selector);
    }
    at = PutField(at, ",\"size\":", size);
    at = Put(at, ",\"data\":\"");
    at = PutHex(at, static_cast<const uint8_t*>(data), size);
    *at++ = '"';
    if (re) {
        at = PutField(at, ",\"re\":", *re);
    }
    at = Put(at, "}\n");
    stream_->write(start, at - start);
}

void Capture::Region(RegionEvent event, ObjectId id, int32_t regionId, std::size_t size) {
    if (stream_ == nullptr) {
        return;
    }
    if (line_.size() < kLineRoom) {
        line_.resize(kLineRoom);
    }
    char* const start = line_.data();
    char* at = Put(start, "{\"event\":\"");
    at = Put(at, RegionEventName(event));
    at = PutField(at, "\",\"oid\":", id);
    at = PutField(at, ",\"rid\":", regionId);
    at = PutField(at, ",\"size\":", size);
    at = Put(at, "}\n");
    stream_->write(start, at - start);
}

}  // namespace host
