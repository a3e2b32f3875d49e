// The one reader of the kernel's capture (JSON Lines) for tests: each line's fields, absent ones
// left empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// One line of the capture; fields the line lacks stay empty.
struct CaptureLine {
    std::string event;
    // For the plain numbers, -1 marks a field the line lacks; sel and re are optional instead, so
    // no value of theirs is mistaken for absence.
    int64_t seq = -1;
    int64_t from = -1;
    int64_t to = -1;
    std::optional<int64_t> sel;
    std::optional<int64_t> re;
    std::vector<uint8_t> data;
    std::string name;  // of an object line
    int64_t oid = -1;
    int64_t rid = -1;  // of a region event
    int64_t size = -1;

    // Reads four bytes as a little-endian word, highest byte first: 01 02 00 00 gives 513. The
    // shift is done unsigned to keep the sign bit out of it, and at() throws if the data ends too
    // early.
    int32_t Word(std::size_t offset) const {
        int32_t word = 0;
        for (int i = 3; i >= 0; --i) {
            word = static_cast<int32_t>(static_cast<uint32_t>(word) << 8 |
                                        data.at(offset + static_cast<std::size_t>(i)));
        }
        return word;
    }
    // Stops at a zero byte or at the end of the data; an offset past the end gives an empty text.
    std::string Text(std::size_t offset) const {
        std::string text;
        for (std::size_t i = offset; i < data.size() && data[i] != 0; ++i) {
            text.push_back(static_cast<char>(data[i]));
        }
        return text;
    }
};

// Finds the first match of the key with its quotes and colon, so "re" does not match within
// "region_create". The result is a view into the line and must not outlive it.
inline std::optional<std::string_view> Field(std::string_view line, std::string_view key) {
    // Appended: `"\"" + std::string(key)` is an overlapping copy to GCC 12 at -O3 (-Wrestrict).
    const std::string quoted = std::string("\"").append(key).append("\":");
    const std::size_t at = line.find(quoted);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = line.substr(at + quoted.size());
    if (value.starts_with('"')) {
        // The search starts after the opening quote, and the closing quote's index less one is the
        // length: for "abc" it is found at 4, giving 3.
        return value.substr(1, value.find('"', 1) - 1);
    }
    // An unquoted value runs to the next comma or closing brace.
    return value.substr(0, value.find_first_of(",}"));
}

inline CaptureLine ParseCaptureLine(std::string_view line) {
    CaptureLine parsed;
    // An absent field gives an empty optional, but one that is present and not numeric makes stoll
    // throw.
    const auto number = [&](std::string_view key) -> std::optional<int64_t> {
        const auto field = Field(line, key);
        return field ? std::optional<int64_t>(std::stoll(std::string(*field))) : std::nullopt;
    };
    parsed.event = std::string(Field(line, "event").value_or(""));
    parsed.seq = number("seq").value_or(-1);
    parsed.from = number("from").value_or(-1);
    parsed.to = number("to").value_or(-1);
    parsed.oid = number("oid").value_or(-1);
    parsed.rid = number("rid").value_or(-1);
    parsed.size = number("size").value_or(-1);
    parsed.sel = number("sel");
    parsed.re = number("re");
    parsed.name = std::string(Field(line, "name").value_or(""));
    const std::string_view hex = Field(line, "data").value_or("");
    // Two hex digits make one byte, so 0aff becomes 10 and 255. An unpaired last digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        parsed.data.push_back(
            static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return parsed;
}

// Every line of a capture, in order.
inline std::vector<CaptureLine> ReadCapture(const std::string& text) {
    std::vector<CaptureLine> lines;
    std::istringstream capture(text);
    // A last line without a newline is still read, and a blank line yields an entry with its
    // defaults.
    for (std::string line; std::getline(capture, line);) {
        lines.push_back(ParseCaptureLine(line));
    }
    return lines;
}

}  // namespace test_support
