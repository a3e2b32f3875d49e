// A fixed record described as data: its length, its type word where it has one, and the list of
// its fields, each at its offset with the kind of value it holds. Written beside the record, so
// that what reads it (decode's one field walk) needs nothing written per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace host::wire {

enum class FieldKind : uint8_t {
    kInt32,
    kUInt32,
    kBool8,      // a byte, true when not 0
    kText,       // NUL-terminated within `size` bytes
    kObject,     // an object id
    kEntry,      // a service entry: object and selector
    kJoint,      // a primitive id, which may be a joint's
    kOpenFlags,  // a file's open flags
};

struct Field {
    constexpr Field(std::string_view name, std::size_t offset, FieldKind kind, std::size_t size = 0,
                    std::string_view what = {})
        : name(name), offset(offset), kind(kind), size(size), what(what) {}

    std::string_view name;
    std::size_t offset;
    FieldKind kind;
    std::size_t size;       // of a text
    std::string_view what;  // a text, as a problem names it ("the <what> has no terminating NUL")
};

struct Layout {
    std::size_t size;                 // 0: no fixed length
    std::optional<int32_t> typeWord;  // the first word, when the record has one
    std::span<const Field> fields;
};

template <typename T>
constexpr Layout LayoutOf(std::span<const Field> fields = {},
                          std::optional<int32_t> typeWord = std::nullopt) {
    return {sizeof(T), typeWord, fields};
}

}  // namespace host::wire
