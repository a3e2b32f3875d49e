/*
 * Decodes a fixed record by following a table of its fields. The length and type word are checked
 * first, and every later read relies on that check, since the reads at field offsets do none of
 * their own. Each field then adds its value to one JSON object under its name, except a joint,
 * which brings its own keys. A text without an end turns the whole message into a problem.
 */
#include "record_walk.h"

#include <cstring>

#include "robot/joint_bank.h"
#include "robot_model/robot_model.h"
#include "wire/connection_records.h"
#include "wire/decode.h"
#include "wire/fs_records.h"

namespace host::decode {
namespace {

// The offset must lie within `bytes`, as subspan does not check it; callers compare the message's
// size with the record's first.
template <typename T>
T At(std::span<const uint8_t> bytes, std::size_t offset) {
    return wire::Read<T>(bytes.subspan(offset));
}

// The masked access bits index kAccess directly, so the mask may not let through more than 3.
// "value" keeps the whole word, which leaves bits without a key of their own visible.
nlohmann::json OpenFlagsJson(int32_t flags) {
    static constexpr const char* kAccess[] = {"read", "write", "read_write", "3"};
    return {
        {"access", kAccess[flags & fs::kAccessMask]}, {"append", (flags & fs::kAppend) != 0},
        {"create", (flags & fs::kCreate) != 0},       {"truncate", (flags & fs::kTruncate) != 0},
        {"exclusive", (flags & fs::kExclusive) != 0}, {"value", flags}};
}

}  // namespace

nlohmann::json JointJson(int32_t primitiveId) {
    nlohmann::json joint = {{"primitive", primitiveId}};
    if (const auto index = JointBank::IndexOfPrimitive(primitiveId)) {
        joint["joint"] = robot_model::kJoints[*index].name;
    }
    return joint;
}

std::optional<Decoded> NotTheRecord(std::string_view type, std::span<const uint8_t> bytes,
                                    std::size_t size, std::optional<int32_t> typeWord) {
    if (bytes.size() != size) {
        return Decoded::Problem(std::string(type), SizeProblem(bytes.size(), size));
    }
    // This comes after the size check so that the word at offset 0 is there to be read. A record
    // without a type word passes on its size alone.
    if (typeWord && At<int32_t>(bytes, 0) != *typeWord) {
        return Decoded::Problem(std::string(type), "type word " +
                                                       std::to_string(At<int32_t>(bytes, 0)) +
                                                       " is not " + std::to_string(*typeWord));
    }
    return std::nullopt;
}

Decoded WalkRecord(std::string type, const Layout& layout, std::span<const uint8_t> bytes,
                   const DecodeContext& context) {
    if (auto problem = NotTheRecord(type, bytes, layout.size, layout.typeWord)) {
        return std::move(*problem);
    }
    nlohmann::json fields = nlohmann::json::object();
    for (const Field& field : layout.fields) {
        const std::string name(field.name);
        switch (field.kind) {
            case FieldKind::kInt32:
                fields[name] = At<int32_t>(bytes, field.offset);
                break;
            case FieldKind::kUInt32:
                fields[name] = At<uint32_t>(bytes, field.offset);
                break;
            case FieldKind::kBool8:
                fields[name] = bytes[field.offset] != 0;
                break;
            case FieldKind::kText: {
                const auto text = wire::TextIn(
                    reinterpret_cast<const char*>(bytes.data() + field.offset), field.size);
                // The fields gathered so far are dropped here: a problem carries an empty object,
                // so a message is shown decoded in full or not at all.
                if (!text) {
                    return Decoded::Problem(std::move(type), "the " + std::string(field.what) +
                                                                 " has no terminating NUL");
                }
                fields[name] = *text;
                break;
            }
            case FieldKind::kObject:
                fields[name] = context.ObjectJson(At<int32_t>(bytes, field.offset));
                break;
            case FieldKind::kEntry:
                fields[name] = context.EntryJson(At<wire::ServiceEntry>(bytes, field.offset));
                break;
            case FieldKind::kJoint:
                // Merges "primitive" and, for a known joint, "joint" into the record's own keys
                // instead of nesting them under `name`. A second joint field in one layout would
                // overwrite the first.
                fields.update(JointJson(At<int32_t>(bytes, field.offset)));
                break;
            case FieldKind::kOpenFlags:
                fields[name] = OpenFlagsJson(At<int32_t>(bytes, field.offset));
                break;
        }
    }
    return Decoded::Fields(std::move(type), std::move(fields));
}

}  // namespace host::decode
