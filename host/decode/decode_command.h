// `quadsim decode`: reads a capture and prints every line as its message type and named fields.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <ostream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "decode_settings.h"
#include "decoded.h"

namespace host::decode {

// The object names and message types that the decoded lines hold, for the filters to be checked
// against.
struct CaptureNames {
    std::set<std::string> objects;
    std::set<std::string> types;

    void Add(const nlohmann::json& decoded);
};

// The longest line a capture can hold: a message of the kernel's largest size (64 KiB, held
// against the kernel's own figure where both are known) in hex, with room for every other field.
// A longer line is reported as "line N: longer than ... bytes" and skipped.
inline constexpr std::size_t kLargestMessage = 64 * 1024;
inline constexpr std::size_t kMaxCaptureLine = 2 * kLargestMessage + 1024;

// Decodes `in` line by line to `out`, as text or JSON Lines, in memory bounded by kMaxCaptureLine
// whatever the input, keeping only the lines the filters of `settings` select, and adds every
// line's names to `names` when given. At the end of the input `waitForMore` is asked whether to go
// on reading (it may wait for the file to grow); without it the end of the input is the end.
// Loaded objects' entries are named from `loadedEntries` where it knows them.
void DecodeStream(std::istream& in, const DecodeSettings& settings, std::ostream& out,
                  const std::function<bool()>& waitForMore = {}, CaptureNames* names = nullptr,
                  const LoadedEntryNames& loadedEntries = {});

// One line for each --object or --type of `settings` that names nothing in `names`, with what
// the capture holds instead; empty when every filter names something.
std::string UnmatchedFilters(const DecodeSettings& settings, const CaptureNames& names);

// The exit status: 0 when the file was read to its end, 1 when it could not be opened, is a
// directory or a read of it failed, 2 when a
// filter names an object or type that the whole capture does not hold. With --follow the file
// may not exist yet: it is waited for, and an unmatched filter is said once, not an error.
int RunDecode(const DecodeSettings& settings, std::ostream& out, std::ostream& err,
              const LoadedEntryNames& loadedEntries = {});

}  // namespace host::decode
