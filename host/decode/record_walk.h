// Decoding a fixed record by a walk over its layout (`wire/record_fields.h`): the message must be
// exactly the record long and, where the record has one, start with its type word; then every
// field is read at its offset and shown by its kind: an object by name when it is known, a joint's
// primitive id with the joint's name, open flags spelled out. Written once, for every record that
// is only plain fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decoded.h"
#include "wire/record_fields.h"

namespace host::decode {

using wire::Field;
using wire::FieldKind;
using wire::Layout;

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
