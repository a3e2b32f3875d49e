// The child's first frame: the record of the module it loaded (its name and entries' names), or,
// when the module could not be loaded, the one line that says why.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "modules/object_file.h"

namespace host::isolation {

// The module's name and terminator, then for each entry its selector (4 bytes, little-endian),
// its name and terminator.
std::vector<uint8_t> EncodeModuleReport(const modules::ModuleDescription& description);
// Null when the bytes are not such a report, or a name in them is not one a record may hold.
std::optional<modules::ModuleDescription> DecodeModuleReport(std::span<const uint8_t> bytes);

}  // namespace host::isolation
