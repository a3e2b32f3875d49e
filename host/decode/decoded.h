// What decoding one message gives: its type and named fields, or the reason its bytes do not
// decode (they are then shown raw, never guessed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wire/connection_records.h"

namespace host::decode {

struct Decoded {
    std::string type;
    nlohmann::json fields = nlohmann::json::object();
    std::string problem;  // empty when every byte decoded

    static Decoded Fields(std::string type, nlohmann::json fields) {
        return {std::move(type), std::move(fields), {}};
    }
    static Decoded Problem(std::string type, std::string problem) {
        return {std::move(type), nlohmann::json::object(), std::move(problem)};
    }
};

// The entries' names of loaded objects, from their modules' records: by object name, then
// selector.
using LoadedEntryNames = std::map<std::string, std::map<int32_t, std::string>>;

// What a decoder may know beyond the bytes: names of objects and of their entries.
struct DecodeContext {
    std::function<std::optional<std::string>(int32_t objectId)> objectName;
    LoadedEntryNames loadedEntries;

    // The name of entry `selector` of the object called `object`: a system object's from the
    // system entry table, a loaded object's from its record when known, else the framework's.
    std::optional<std::string> EntryNameOf(std::string_view object, uint32_t selector) const;

    // An entry as {"object": name (or the id), "selector": S, "entry": its name when known}.
    nlohmann::json EntryJson(const wire::ServiceEntry& entry) const;
    nlohmann::json ObjectJson(int32_t objectId) const;
};

// Reads a record only once the message is known to hold it all.
template <typename T>
T RecordOf(std::span<const uint8_t> bytes) {
    return wire::Read<T>(bytes);
}

// Lower-case hex, as the capture writes message bytes.
std::string Hex(std::span<const uint8_t> bytes);

std::string SizeProblem(std::size_t got, std::size_t expected);

}  // namespace host::decode
