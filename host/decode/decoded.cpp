#include "decoded.h"

#include <array>

namespace host::decode {
namespace {

struct KnownEntry {
    std::string_view object;  // empty: any loaded object
    uint32_t selector;
    std::string_view name;
};

// Loaded objects share the framework's entry table; the system objects have their own entries.
constexpr std::array kKnownEntries = {
    KnownEntry{"", 0, "InitEntry"},
    KnownEntry{"", 1, "StartEntry"},
    KnownEntry{"", 2, "StopEntry"},
    KnownEntry{"", 3, "DestroyEntry"},
    KnownEntry{"", 4, "SubjectControlEntry"},
    KnownEntry{"", 5, "SubjectReadyEntry"},
    KnownEntry{"", 6, "ObserverConnectEntry"},
    KnownEntry{"", 7, "ObserverNotifyEntry"},
    KnownEntry{"VServiceManager", 4, "RegisterServiceEntry"},
    KnownEntry{"VServiceManager", 5, "CleanUpServiceEntriesOf"},
    KnownEntry{"VServiceManager", 6, "Connect"},
    KnownEntry{"VServiceManager", 7, "Disconnect"},
    KnownEntry{"VObjectManager", 4, "ObjectManagerEntry"},
    KnownEntry{"VSystemLogger", 4, "Log"},
    KnownEntry{"VVirtualRobot", 4, "OpenPrimitive"},
    KnownEntry{"VVirtualRobot", 5, "WordRequest"},
    KnownEntry{"VVirtualRobot", 6, "ItemsRequest"},
    KnownEntry{"VVirtualRobot", 7, "ItemsRequest"},
    KnownEntry{"VVirtualRobot", 8, "ItemsRequest"},
    KnownEntry{"VVirtualRobot", 9, "CallPrimitive"},
    KnownEntry{"VVirtualRobot", 10, "PayloadRequest"},
    KnownEntry{"VVirtualRobot", 20, "EffectorConnectEntry"},
    KnownEntry{"VVirtualRobot", 21, "EffectorNotifyEntry"},
    KnownEntry{"FileSystemManager", 1, "Open"},
    KnownEntry{"FileSystemManager", 2, "Close"},
    KnownEntry{"FileSystemManager", 3, "Read"},
    KnownEntry{"FileSystemManager", 4, "Write"},
    KnownEntry{"FileSystemManager", 5, "Stat"},
    KnownEntry{"FileSystemManager", 6, "Seek"},
};

}  // namespace

bool IsSystemObjectName(std::string_view name) {
    for (const KnownEntry& known : kKnownEntries) {
        if (known.object == name) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> EntryName(std::string_view objectName, uint32_t selector) {
    const std::string_view owner = IsSystemObjectName(objectName) ? objectName : "";
    for (const KnownEntry& known : kKnownEntries) {
        if (known.object == owner && known.selector == selector) {
            return std::string(known.name);
        }
    }
    return std::nullopt;
}

std::optional<std::string> DecodeContext::EntryNameOf(std::string_view object,
                                                      uint32_t selector) const {
    const auto loaded = loadedEntries.find(std::string(object));
    if (loaded == loadedEntries.end() || IsSystemObjectName(object)) {
        return EntryName(object, selector);
    }
    const auto entry = loaded->second.find(static_cast<int32_t>(selector));
    if (entry == loaded->second.end()) {
        return std::nullopt;
    }
    return entry->second;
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
