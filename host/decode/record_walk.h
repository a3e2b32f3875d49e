// Decoding a fixed record by a walk over the list of its fields: the message must be exactly the
// record long and, where the record has one, start with its type word; then every field is read
// at its offset and shown by its kind. Written once, for every record that is only plain fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decoded.h"

namespace host::decode {

enum class FieldKind : uint8_t {
    kInt32,
    kUInt32,
    kBool8,      // a byte, true when not 0
    kText,       // NUL-terminated within `size` bytes
    kObject,     // an object id, shown by name when known
    kEntry,      // a service entry: object and selector
    kJoint,      // a primitive id: "primitive" and, when it is a joint's, "joint" beside the fields
    kOpenFlags,  // a file's open flags, spelled out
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
    std::size_t size;
    std::optional<int32_t> typeWord;  // the first word, when the record has one
    std::span<const Field> fields;
};

// The problem of a message that is not `size` bytes starting with `typeWord`; nothing when it is.
std::optional<Decoded> NotTheRecord(std::string_view type, std::span<const uint8_t> bytes,
                                    std::size_t size, std::optional<int32_t> typeWord);

// For a record with fields of its own kind: `fields` decodes the record once the bytes are one.
template <typename T, typename Fields>
Decoded WalkOwn(std::string_view type, std::span<const uint8_t> bytes,
                std::optional<int32_t> typeWord, Fields&& fields) {
    if (auto problem = NotTheRecord(type, bytes, sizeof(T), typeWord)) {
        return std::move(*problem);
    }
    return fields(RecordOf<T>(bytes));
}

// A primitive id as {"primitive": id} and, when it is a joint's, that joint's "joint" name.
nlohmann::json JointJson(int32_t primitiveId);

Decoded WalkRecord(std::string type, const Layout& layout, std::span<const uint8_t> bytes,
                   const DecodeContext& context);

}  // namespace host::decode
