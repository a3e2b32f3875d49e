// One fuzz input as one deterministic, single-threaded scenario on a fresh host: the kernel, the
// system objects, the effector service and the file system manager as the simulator sets them up,
// StanceDrill loaded, initialised, connected and started, and two stand-in peers. The input is a
// script of steps; each step either writes bytes into a shared region that a peer controls, or
// sends one message (Send, SendForReply or Call) from a peer, or from the service manager, to one
// of the scenario's targets; after each step the kernel delivers whatever is pending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// A name the kernel knows and the selectors a step may pick for it.
struct Target {
    std::string_view name;
    std::vector<uint32_t> selectors;
};

struct ScenarioChecks {
    // Called after the whole script ran; aborts on a broken invariant.
    void (*afterRun)(const char* sandboxParent) = nullptr;
};

// The directory of this process's scenarios: the file system manager's sandbox is its
// "sandbox" subdirectory, and nothing else of it belongs to the scenario.
std::string ScratchDirectory();

// Runs `input` against `targets`; every input is independent of the ones before it.
void RunScenario(std::span<const uint8_t> input, const std::vector<Target>& targets,
                 const ScenarioChecks& checks = {});

}  // namespace fuzz
