// The simulator: starts the kernel and the system objects, loads the StanceDrill object, connects
// it, plays its motion through the effector service, and writes the trace, capture and plot.
#pragma once

#include <atomic>
#include <istream>
#include <ostream>
#include <span>
#include <string_view>

#include "modules/module_registry.h"
#include "settings.h"
#include "summary.h"

namespace host::sim {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadSettings = 2;
inline constexpr int kExitIncomplete = 3;  // the run was made; the motion did not complete

// The simulator's console: the object's console reads `in` and writes `out`; the summary goes to
// `out` and failures to `err`. Once `*interrupted` holds, the run stops as at its end.
struct Console {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    const std::atomic<bool>* interrupted = nullptr;
};

// Runs one simulation with the objects the settings name from `registry`, and gives the exit
// status (non-zero when an isolated object crashed).
int RunSimulation(const Settings& settings, const Console& console, RunSummary* summary = nullptr,
                  const modules::ModuleRegistry& registry = modules::ModuleRegistry::BuiltIn());

// The whole program: parses `arguments` (the words after the program name), then runs.
int Main(std::span<const std::string_view> arguments, const Console& console);

}  // namespace host::sim
