// `quadsim decode`: reads a capture and prints every line as its message type and named fields.
#pragma once

#include <ostream>

#include "quadsim/settings.h"

namespace host::decode {

// The exit status: 0 when the file could be read to its end, 1 when it could not be opened.
int RunDecode(const sim::DecodeSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace host::decode
