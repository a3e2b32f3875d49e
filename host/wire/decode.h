// Taking a received request into one of the host's records: a request counts only when it
// arrived whole, at exactly its record's length, so a handler checks every field before it acts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace host::wire {

// The record that a message of `size` bytes (held in `bytes`) carries; nothing when the message
// is of any other length.
template <typename T>
std::optional<T> Decode(std::span<const uint8_t> bytes, std::size_t size) {
    if (size != sizeof(T) || bytes.size() < sizeof(T)) {
        return std::nullopt;
    }
    T record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// The text of a NUL-terminated field of `size` bytes; nothing when the field holds no NUL.
inline std::optional<std::string_view> TextIn(const char* field, std::size_t size) {
    const std::size_t length = strnlen(field, size);
    if (length == size) {
        return std::nullopt;
    }
    return std::string_view(field, length);
}

template <std::size_t N>
std::optional<std::string_view> TextIn(const char (&field)[N]) {
    return TextIn(field, N);
}

// The same for a name, which is never empty.
template <std::size_t N>
std::optional<std::string_view> NameIn(const char (&field)[N]) {
    const auto name = TextIn(field);
    if (!name || name->empty()) {
        return std::nullopt;
    }
    return name;
}

}  // namespace host::wire
