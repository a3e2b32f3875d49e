// A capture line as JSON, read without the library's general parser where the line has the form
// the capture writes: that parser takes most of the time of decoding a whole capture.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace host::decode {

// Exactly what nlohmann::json::parse(line, nullptr, false) gives, discarded when `line` is not
// JSON. A flat object of plain strings and integers, without spaces (every capture line), is read
// directly; anything else goes to the library's parser.
nlohmann::json ParseCaptureLine(std::string_view line);

}  // namespace host::decode
