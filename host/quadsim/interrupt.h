// Ctrl-C and kill for a run: the first SIGINT or SIGTERM asks the run to stop as at its end, with
// every file written; a second one ends the process at once.
#pragma once

#include <atomic>

namespace host::sim {

inline constexpr int kExitInterrupted = 130;

// Installs the handlers (once) and gives the flag the first signal sets.
const std::atomic<bool>& StopOnInterrupt();

}  // namespace host::sim
