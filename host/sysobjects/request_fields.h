// Reading fields of a request that arrived as bytes: words and NUL-terminated names, never past
// what the sender sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace host::sysobjects {

inline int32_t WordAt(std::span<const uint8_t> bytes, std::size_t offset) {
    int32_t word = 0;
    if (offset + sizeof word <= bytes.size()) {
        std::memcpy(&word, bytes.data() + offset, sizeof word);
    }
    return word;
}

// The name in the `field`-byte field at `offset` of a message of `size` bytes; nothing when the
// field is not all there, holds no NUL, or the name is empty.
inline std::optional<std::string_view> NameAt(std::span<const uint8_t> bytes, std::size_t size,
                                              std::size_t offset, std::size_t field) {
    if (offset + field > size || offset + field > bytes.size()) {
        return std::nullopt;
    }
    const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
    const std::size_t length = strnlen(start, field);
    if (length == 0 || length == field) {
        return std::nullopt;
    }
    return std::string_view(start, length);
}

}  // namespace host::sysobjects
