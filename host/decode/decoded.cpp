/*
 * Turns the numbers in a message into names where these are known, and formats the hex and size
 * texts that decoders put in their results. Naming an entry takes two steps: the object id is
 * resolved first, and only an object with a name has its selector looked up. A missing name is no
 * error, since the number stays in the JSON. The context's objectName must hold a callable before
 * any JSON is made.
 */
#include "decoded.h"

#include "wire/framework_entries.h"
#include "wire/system_entries.h"

namespace host::decode {

std::optional<std::string> DecodeContext::EntryNameOf(std::string_view object,
                                                      uint32_t selector) const {
    if (wire::IsSystemObject(object)) {
        if (const wire::SystemEntry* entry = wire::FindSystemEntry(object, selector)) {
            return std::string(entry->name);
        }
        return std::nullopt;
    }
    // A loaded object with a record does not fall back to the framework's names: a selector absent
    // from its record stays unnamed.
    if (const auto loaded = loadedEntries.find(std::string(object));
        loaded != loadedEntries.end()) {
        const auto entry = loaded->second.find(static_cast<int32_t>(selector));
        if (entry == loaded->second.end()) {
            return std::nullopt;
        }
        return entry->second;
    }
    // A negative selector arrives here as a large unsigned value, -1 as 4294967295, so this one
    // comparison rejects it too.
    if (selector < wire::kFrameworkEntries.size()) {
        return std::string(wire::kFrameworkEntries[selector]);
    }
    return std::nullopt;
}

nlohmann::json DecodeContext::ObjectJson(int32_t objectId) const {
    if (const std::optional<std::string> name = objectName(objectId)) {
        return *name;
    }
    return objectId;
}

nlohmann::json DecodeContext::EntryJson(const wire::ServiceEntry& entry) const {
    nlohmann::json json = {{"object", ObjectJson(entry.objectId)}, {"selector", entry.selector}};
    if (const std::optional<std::string> object = objectName(entry.objectId)) {
        if (const auto name = EntryNameOf(*object, static_cast<uint32_t>(entry.selector))) {
            json["entry"] = *name;
        }
    }
    return json;
}

std::string Hex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::string SizeProblem(std::size_t got, std::size_t expected) {
    return std::to_string(got) + " bytes where the record has " + std::to_string(expected);
}

}  // namespace host::decode
