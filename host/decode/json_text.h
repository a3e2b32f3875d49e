// JSON text written straight into a string, byte for byte as the library's dump (DumpJson) gives
// it: for output made of many small values, building a tree only to print it costs several times
// the text.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host::decode {

// A character a JSON string holds as it is, ASCII only: the library writes these unescaped, and
// a string of nothing else needs no UTF-8 check.
inline bool PlainInJsonString(char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f &&
           c != '"' && c != '\\';
}

// Any value, as DumpJson gives it.
void PutJson(std::string& out, const nlohmann::json& value);

// A string, escaped as the library escapes it (bytes that are not UTF-8 become U+FFFD).
void PutJsonString(std::string& out, std::string_view text);

void PutJsonNumber(std::string& out, uint64_t value);
void PutJsonNumber(std::string& out, int64_t value);
inline void PutJsonNumber(std::string& out, uint32_t value) {
    PutJsonNumber(out, uint64_t{value});
}
inline void PutJsonNumber(std::string& out, int32_t value) {
    PutJsonNumber(out, int64_t{value});
}
// The library's shortest form that reads back the same ("1.0" for one, "null" for NaN and inf).
void PutJsonNumber(std::string& out, double value);
// The same text written at `text`, which has room for kJsonNumberRoom characters; its end.
inline constexpr std::size_t kJsonNumberRoom = 32;
char* WriteJsonNumber(char* text, double value);

// The same as PutJsonNumber(out, micros / 1e6) for a count of millionths (an angle in micro-radians
// as radians), made from the count's own digits where they are the library's text, which is for
// nearly every count below kMicrosByDigits in size (a test holds every one to it); the rest are
// converted.
inline constexpr int32_t kMicrosByDigits = 4'000'000;
void PutJsonMicros(std::string& out, int32_t micros);

// PutJsonNumber for doubles that recur (a run's angles, and what is made from them, come back
// from frame to frame and from joint to joint): the texts of the latest are kept by the value's
// bits, each in the one slot its bits pick, so that a value written again is copied, not
// converted again. The table is small and fixed: its memory does not grow with the run.
class JsonNumberMemo {
  public:
    JsonNumberMemo();
    void Put(std::string& out, double value);
    // The same written at `text`, with room for kJsonNumberRoom characters; its end.
    char* Write(char* text, double value);

  private:
    static constexpr std::size_t kSlots = 1024;
    struct Slot {
        uint64_t bits = 0;
        uint8_t length = 0;  // 0: empty
        std::array<char, kJsonNumberRoom> text;
    };
    std::unique_ptr<Slot[]> slots_;
};

// An array written item by item: Next() before each item's text, Close() after the last.
class JsonArrayText {
  public:
    explicit JsonArrayText(std::string& out) : out_(out) {}
    std::string& Next() {
        out_ += empty_ ? '[' : ',';
        empty_ = false;
        return out_;
    }
    void Close() { out_ += empty_ ? "[]" : "]"; }

  private:
    std::string& out_;
    bool empty_ = true;
};

// An integer's text written at `text` (room for kJsonNumberRoom characters); its end.
template <std::integral Integer>
requires(!std::same_as<Integer, bool>) char* WriteJsonNumber(char* text, Integer value) {
    return std::to_chars(text, text + kJsonNumberRoom, value).ptr;
}

// Numbers as "[a,b,...]", made in a buffer and appended a buffer at a time (most arrays at once):
// appended number by number, the appends cost about as much as the numbers.
template <typename Numbers>
void PutJsonArray(std::string& out, const Numbers& values) {
    char text[256];
    char* at = text;
    *at++ = '[';
    for (const auto value : values) {
        if (static_cast<std::size_t>(text + sizeof text - at) < kJsonNumberRoom + 2) {
            out.append(text, static_cast<std::size_t>(at - text));
            at = text;
        }
        at = WriteJsonNumber(at, value);
        *at++ = ',';
    }
    if (at[-1] == ',') {  // the last number's
        at[-1] = ']';
    } else {  // none
        *at++ = ']';
    }
    out.append(text, static_cast<std::size_t>(at - text));
}

}  // namespace host::decode
