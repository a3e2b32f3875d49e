// The simulator's settings: what a person can change on the command line, with the defaults that
// make the bare command useful, and the parser that refuses anything it cannot stand behind.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace host::sim {

struct ConnectionPair {
    std::string subject;   // a service name ending in ".S"
    std::string observer;  // a service name ending in ".O"
};

struct Settings {
    std::array<double, 12> initialAnglesDegrees{};  // joint-table order
    uint64_t framePeriodMs = 8;
    bool realTime = false;
    std::vector<ConnectionPair> extraConnections;
    bool connectAfterStart = false;
    uint32_t starts = 1;
    uint64_t timeLimitMs = 120000;  // virtual time per start
    uint32_t minimumHeapRequest = 16384;
    std::string outDir = "out";
    std::string sandboxDir;  // empty: <outDir>/sandbox
};

struct ShowHelp {};
struct SettingsError {
    std::string message;
};
using ParsedSettings = std::variant<Settings, ShowHelp, SettingsError>;

// `arguments` are the words after the program name.
ParsedSettings ParseSettings(std::span<const std::string_view> arguments);

std::string HelpText();

}  // namespace host::sim
