/*
 * Turns a module description into a flat byte report and back. The encoder writes without checks,
 * while the decoder accepts a report only if every name is terminated and passes the modules
 * checks, no selector repeats and nothing is left over at the end.
 */
#include "module_report.h"

#include <algorithm>
#include <string>

namespace host::isolation {
namespace {

// The zero byte is the only separator, so a name must not contain one itself.
void AppendName(std::vector<uint8_t>& out, const std::string& name) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

// The terminated name at `at`, moving past it; null when there is no terminator.
std::optional<std::string> TakeName(std::span<const uint8_t> bytes, std::size_t& at) {
    const auto end = std::find(bytes.begin() + static_cast<long>(at), bytes.end(), 0);
    if (end == bytes.end()) {
        return std::nullopt;
    }
    std::string name(bytes.begin() + static_cast<long>(at), end);
    // For "ab" and its terminator at 0, end is 2 and at becomes 3, the first byte after the
    // terminator.
    at = static_cast<std::size_t>(end - bytes.begin()) + 1;
    return name;
}

}  // namespace

std::vector<uint8_t> EncodeModuleReport(const modules::ModuleDescription& description) {
    std::vector<uint8_t> out;
    AppendName(out, description.name);
    for (const auto& [selector, name] : description.entryNames) {
        const auto word = static_cast<uint32_t>(selector);
        // Selector 0x0102 goes out as 02 01 00 00.
        for (unsigned shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<uint8_t>(word >> shift));
        }
        AppendName(out, name);
    }
    return out;
}

std::optional<modules::ModuleDescription> DecodeModuleReport(std::span<const uint8_t> bytes) {
    std::size_t at = 0;
    modules::ModuleDescription description;
    const std::optional<std::string> name = TakeName(bytes, at);
    if (!name || !modules::IsModuleName(*name)) {
        return std::nullopt;
    }
    description.name = *name;
    while (at < bytes.size()) {
        // Tested before the entry is added, so the map holds at most kMaxNamedEntries; one to
        // three stray bytes also refuse the report.
        if (bytes.size() - at < 4 || description.entryNames.size() == modules::kMaxNamedEntries) {
            return std::nullopt;
        }
        uint32_t word = 0;
        for (unsigned i = 0; i < 4; ++i) {
            word |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        }
        at += 4;
        const std::optional<std::string> entry = TakeName(bytes, at);
        if (!entry || !modules::IsEntryName(*entry) ||
            !description.entryNames.emplace(static_cast<int32_t>(word), *entry).second) {
            return std::nullopt;
        }
    }
    return description;
}

}  // namespace host::isolation
