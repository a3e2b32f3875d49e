// `quadsim decode`: reads a capture and prints every line as its message type and named fields.
#pragma once

#include <functional>
#include <istream>
#include <ostream>

#include "quadsim/settings.h"

namespace host::decode {

// Decodes `in` line by line to `out`, as text or JSON Lines, keeping only the lines the filters
// of `settings` select. At the end of the input `waitForMore` is asked whether to go on reading
// (it may wait for the file to grow); without it the end of the input is the end.
void DecodeStream(std::istream& in, const sim::DecodeSettings& settings, std::ostream& out,
                  const std::function<bool()>& waitForMore = {});

// The exit status: 0 when the file was read to its end, 1 when it could not be opened.
int RunDecode(const sim::DecodeSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace host::decode
