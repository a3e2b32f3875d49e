// The simulator's settings: what a person can change on the command line, with the defaults that
// make the bare command useful, and the parser that refuses anything it cannot stand behind.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "decode/decode_settings.h"
#include "kernel/fault_plan.h"

namespace host::sim {

struct ConnectionPair {
    std::string subject;   // a service name ending in ".S"
    std::string observer;  // a service name ending in ".O"
    bool operator==(const ConnectionPair&) const = default;
};

// A planned failure of the loaded object's n-th gate or system call, or of its n-th use of one.
struct FailCall {
    const host::NamedCall* call = nullptr;  // null: any kind counts
    uint64_t n = 0;                         // from 1
    int32_t status = -7;
    bool operator==(const FailCall&) const = default;
};

inline constexpr std::string_view kNoObjects = "none";

// The time limit when none is given: two minutes of virtual time, or twice the motion at the
// frame period when that is longer, so that a slow frame period still plays the whole motion.
inline constexpr uint64_t kDefaultTimeLimitMs = 120000;
uint64_t DefaultTimeLimitMs(uint64_t framePeriodMs);

struct Settings {
    std::array<double, 12> initialAnglesDegrees{};  // joint-table order
    uint64_t framePeriodMs = 8;
    bool realTime = false;
    std::vector<ConnectionPair> extraConnections;
    bool connectAfterStart = false;
    uint32_t starts = 1;
    uint64_t timeLimitMs = kDefaultTimeLimitMs;  // virtual time per start
    uint32_t minimumHeapRequest = 16384;
    std::string outDir = "out";
    std::string sandboxDir;  // empty: <outDir>/sandbox
    std::optional<FailCall> failCall;
    bool countCalls = false;  // print the object's number of gate and system calls at the end
    bool skipViewer = false;  // no viewer.html in the output directory
    bool noMcap = false;      // skip run.mcap
    // run.mcap with JSON messages (for Foxglove), or as rosbag2 records it (for ROS 2 tools).
    enum class McapProfile { Json, Ros2 } mcapProfile = McapProfile::Json;
    bool dds = false;  // publish joint states, transforms, log and model over DDS
    uint32_t ddsDomain = 0;
    uint32_t ddsWaitReaders = 0;  // readers of /joint_states to wait for before the motion
    // The loaded objects, by module name, in load order; two or more need `isolate`. None (given
    // as kNoObjects) with `dds`: the robot is driven only by trajectories received.
    std::vector<std::string> objects = {"StanceDrill"};
    bool isolate = false;            // each loaded object in a child process of its own
    uint32_t childTimeoutMs = 5000;  // a child silent this long while it runs is killed
    bool physics = false;            // the joints belong to a simulated body
    uint32_t physicsStepUs = 1000;   // its fixed step; divides the frame period
    double toleranceDeg = 2.0;       // how far from its last command a joint may end
    bool operator==(const Settings&) const = default;
};

// `quadsim decode`: reads a capture and prints every line as its message type and fields.
using decode::DecodeSettings;

// `quadsim new-object NAME DIR`: writes a new object's directory.
struct NewObjectSettings {
    std::string name;
    std::string dir;
};

// `quadsim model`: prints the robot model, as URDF, as the viewer's JSON or as MuJoCo's MJCF.
struct ModelSettings {
    enum class Format { Urdf, Json, Mjcf };
    Format format = Format::Urdf;
};

struct ShowHelp {
    std::string text;
};
struct SettingsError {
    std::string message;
};
using ParsedSettings = std::variant<Settings, DecodeSettings, ModelSettings, NewObjectSettings,
                                    ShowHelp, SettingsError>;

// `arguments` are the words after the program name. The first word may name a subcommand
// (`run`, `decode`, `model`); without one the words are settings of `run`.
ParsedSettings ParseSettings(std::span<const std::string_view> arguments);

// The words of a plain run, read straight from the settings' table: only settings of `run`,
// each as --flag, --setting=value or --setting value. Nullopt for any other words, which only
// the full command-line parser reads. Either way the same words give the same result.
std::optional<ParsedSettings> ParsePlainRunSettings(std::span<const std::string_view> arguments);
// The full command-line parser, whatever the words: building it costs a run as much as its
// motion, so ParseSettings builds it only for words that are not plain.
ParsedSettings ParseSettingsWithParser(std::span<const std::string_view> arguments);

// "quadsim 0.1.0 (object ABI version 1)": what `quadsim --version` prints.
std::string VersionText();

// The whole program's help: the subcommands and every setting of `run`.
std::string HelpText();

}  // namespace host::sim
