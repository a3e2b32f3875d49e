/*
 * Turns the command line's words into one result: a run's settings, another command's settings, a
 * text to show, or an error that says what is wrong. Tables list the settings with their help text
 * and a setter; the words are first collected per setting, then applied in table order, and for a
 * run the settings are checked together at the end. Words that hold nothing but run settings are
 * read directly, and anything else goes to a CLI11 parser built from the same tables. Both ways
 * fill the same collection and end in the same checks, so a change to a table reaches them and the
 * help text alike. The collected entries must stay at their addresses between the building of the
 * parser and the parse, because CLI11 writes into them.
 */
#include "settings.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "behavior/stance_postures.h"
#include "runtime/kernel_gate_table.h"

namespace host::sim {
namespace {

constexpr std::size_t kMaxServiceName = 127;  // the name field holds it with its terminator
constexpr long kProcFileSystem = 0x9fa0;      // statfs f_type of /proc
constexpr long kSysFileSystem = 0x62656572;   // and of /sys

// Decimal only: a hex float such as 0x10 is not a number of degrees a person meant.
std::optional<double> ParseDegrees(std::string_view text) {
    // from_chars takes no leading plus, so one is dropped here. It stays when another sign follows
    // or nothing does, so "+5" gives 5 while "+-5", "++5" and "+" fail below.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The number must use up the whole text: "0x10" stops after the 0 and "1.5deg" after the 5,
    // and both are refused. from_chars also reads "inf" and "nan" without an error, which is why
    // the value is tested for being finite; NaN would slip through range checks written as value <
    // low || value > high.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A whole decimal number with both bounds included. Reading into an unsigned type refuses a sign
// of either kind, a number too large for 64 bits comes back as an error, and trailing characters
// leave `end` short of the text's end.
std::optional<uint64_t> ParseCount(std::string_view text, uint64_t low, uint64_t high) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// n commas give n + 1 parts, with empty ones kept: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty part. Callers rely on this to count the parts and to refuse the empty ones. The
// parts are views into `text` and own nothing.
std::vector<std::string_view> SplitCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // For the last part `comma` is npos, and npos - start is still larger than what is left,
        // so substr cuts it at the end of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

// The name must be longer than its suffix, so ".S" alone is refused, and at most 127 bytes long.
// Its bytes must lie from 0x21 to 0x7e, which leaves out blanks, control characters and anything
// beyond ASCII.
bool IsServiceName(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size() || name.size() > kMaxServiceName || !name.ends_with(suffix)) {
        return false;
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) {
            return false;
        }
    }
    return true;
}

// The number of parts is checked first, so the loop can index the array by part. An empty part, as
// in "0,,0", counts as a part and is then refused as a number. On an error the angles before the
// bad one are already stored; RunFrom then returns the error and drops those settings.
std::optional<std::string> SetInitialAngles(Settings& settings, std::string_view value) {
    const std::vector<std::string_view> parts = SplitCommas(value);
    if (parts.size() != settings.initialAnglesDegrees.size()) {
        return "--initial-angles needs 12 comma-separated degrees, got " +
               std::to_string(parts.size());
    }
    for (std::size_t j = 0; j < parts.size(); ++j) {
        const std::optional<double> degrees = ParseDegrees(parts[j]);
        if (!degrees || *degrees < -180.0 || *degrees > 180.0) {
            return "--initial-angles: value " + std::to_string(j + 1) + " '" +
                   std::string(parts[j]) + "' is not a number of degrees from -180 to 180";
        }
        settings.initialAnglesDegrees[j] = *degrees;
    }
    return std::nullopt;
}

// Starts from an empty list, so the names given replace the default instead of joining it.
// kNoObjects as the whole value leaves the list empty, a state RunFrom accepts only together with
// --dds. As one name among several it gets no special treatment.
std::optional<std::string> SetObjects(Settings& settings, std::string_view value) {
    settings.objects.clear();
    if (value == kNoObjects) {
        return std::nullopt;
    }
    for (const std::string_view name : SplitCommas(value)) {
        // A name with a slash counts as a path and may have 4096 characters, one without it is a
        // module name of at most 64. The empty part that a leading, trailing or doubled comma
        // leaves is refused here too.
        if (name.empty() || name.size() > (name.find('/') == name.npos ? 64 : 4096)) {
            return "--objects needs module names or object files' paths separated by commas, "
                   "got '" +
                   std::string(value) + "'";
        }
        settings.objects.emplace_back(name);
    }
    return std::nullopt;
}

std::optional<std::string> SetMcapProfile(Settings& settings, std::string_view value) {
    if (value == "json") {
        settings.mcapProfile = Settings::McapProfile::Json;
    } else if (value == "ros2") {
        settings.mcapProfile = Settings::McapProfile::Ros2;
    } else {
        return "--mcap-profile needs json or ros2, got '" + std::string(value) + "'";
    }
    return std::nullopt;
}

// Needs exactly two parts, the subject first; the suffixes catch a swapped pair. Each accepted use
// appends one connection, so repeated options add up in the order they were given, and a pair
// given twice is kept twice.
std::optional<std::string> AddConnection(Settings& settings, std::string_view value) {
    const std::vector<std::string_view> parts = SplitCommas(value);
    if (parts.size() != 2 || !IsServiceName(parts[0], ".S") || !IsServiceName(parts[1], ".O")) {
        return "--connect needs SUBJECT,OBSERVER: two service names ending in .S and .O (at most "
               "127 characters, no blanks), got '" +
               std::string(value) + "'";
    }
    settings.extraConnections.push_back({std::string(parts[0]), std::string(parts[1])});
    return std::nullopt;
}

// The calls --fail-call can name, for its refusal.
std::string NamedCallList() {
    std::string list;
    for (const host::NamedCall& call : host::NamedCalls()) {
        list += list.empty() ? "" : ", ";
        list += call.name;
    }
    return list;
}

// N[:STATUS] or NAME[#K][:STATUS]: N and K from 1, STATUS any non-zero status (a kernel status
// is negative).
std::optional<std::string> SetFailCall(Settings& settings, std::string_view value) {
    // The text before the first colon says which call, the text after it the status. "NAME#3:-5"
    // gives the call NAME, n 3 and status -5, and "12" gives no named call and n 12. The plan is
    // built aside and stored at the end, so a refused value leaves the settings untouched.
    const std::size_t colon = value.find(':');
    std::string_view which = value.substr(0, colon);
    FailCall plan;
    // A first character that is not a digit means a name. "-3" therefore gets the answer for an
    // unknown name, while an empty `which`, as in ":-5", goes on to ParseCount and is refused
    // there.
    if (!which.empty() && (which[0] < '0' || which[0] > '9')) {
        const std::size_t hash = which.find('#');
        const std::string_view name = which.substr(0, hash);
        plan.call = host::FindNamedCall(name);
        if (plan.call == nullptr) {
            return "--fail-call names no gate or system call '" + std::string(name) +
                   "'; the names are " + NamedCallList();
        }
        // A bare NAME means its first use. With a '#' the count after it is required: "NAME#"
        // leaves an empty text, which ParseCount refuses.
        which = hash == std::string_view::npos ? "1" : which.substr(hash + 1);
    }
    const std::optional<uint64_t> n = ParseCount(which, 1, 1000000000);
    bool good = n.has_value();
    // Without a colon the plan keeps the status it was constructed with. With one, the text after
    // it must be a complete non-zero number, so "5:" and "5:0" are both refused.
    if (good && colon != std::string_view::npos) {
        const std::string_view text = value.substr(colon + 1);
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), plan.status);
        good = error == std::errc() && end == text.data() + text.size() && plan.status != 0;
    }
    if (!good) {
        return "--fail-call needs N[:STATUS] or NAME[#K][:STATUS]: N and K whole numbers from 1 "
               "and STATUS a non-zero whole number, got '" +
               std::string(value) + "'";
    }
    plan.n = *n;
    settings.failCall = plan;
    return std::nullopt;
}

// A decimal number of milliseconds, taken in whole microseconds.
std::optional<std::string> SetPhysicsStep(Settings& settings, std::string_view value) {
    // ParseDegrees serves here as the reader of plain decimal numbers. A text it refuses leaves
    // `us` at 0 without reading the empty optional.
    const std::optional<double> ms = ParseDegrees(value);
    const double us = ms ? *ms * 1000 : 0;
    // Decimal fractions are often inexact in binary, so the product may miss a whole number by a
    // tiny amount; the 1e-6 lets that pass. 0.25 ms gives 250 and is taken, 0.0125 ms gives 12.5
    // and is refused, 0.001 ms gives 1 and lies under the lower bound of 10. That bound also keeps
    // the stored step from being 0, which RunFrom divides by.
    if (!ms || us < 10 || us > 1000000 || std::abs(us - std::round(us)) > 1e-6) {
        return "--physics-step-ms needs milliseconds from 0.01 to 1000 in whole microseconds, "
               "got '" +
               std::string(value) + "'";
    }
    settings.physicsStepUs = static_cast<uint32_t>(std::round(us));
    return std::nullopt;
}

std::optional<std::string> SetTolerance(Settings& settings, std::string_view value) {
    const std::optional<double> degrees = ParseDegrees(value);
    // Zero is refused and 360 is allowed.
    if (!degrees || *degrees <= 0 || *degrees > 360) {
        return "--tolerance-deg needs degrees above 0 and at most 360, got '" + std::string(value) +
               "'";
    }
    settings.toleranceDeg = *degrees;
    return std::nullopt;
}

std::optional<std::string> SetModelFormat(ModelSettings& settings, std::string_view value) {
    if (value == "urdf") {
        settings.format = ModelSettings::Format::Urdf;
    } else if (value == "json") {
        settings.format = ModelSettings::Format::Json;
    } else if (value == "mjcf") {
        settings.format = ModelSettings::Format::Mjcf;
    } else {
        return "--format needs urdf, json or mjcf, got '" + std::string(value) + "'";
    }
    return std::nullopt;
}

// Applies one value to the target: nullopt when it was taken, otherwise the complete text of the
// error. A flag's setter is called with an empty value, which it must ignore.
template <typename Target>
using Setter = std::function<std::optional<std::string>(Target&, std::string_view)>;

// The closure copies the `option` pointer, not its text, and lives as long as the table, so the
// caller must pass a string that lasts, such as a literal. `high` has to fit in T: the value is
// checked against the bounds as 64 bits and then cast without a further check.
template <typename T>
Setter<Settings> CountSetter(const char* option, T Settings::*field, uint64_t low, uint64_t high) {
    return [=](Settings& settings, std::string_view value) -> std::optional<std::string> {
        const std::optional<uint64_t> count = ParseCount(value, low, high);
        if (!count) {
            return std::string(option) + " needs a whole number from " + std::to_string(low) +
                   " to " + std::to_string(high) + ", got '" + std::string(value) + "'";
        }
        settings.*field = static_cast<T>(*count);
        return std::nullopt;
    };
}

// Can set the field to true but not back to false, so the field must start as false for the flag
// to have an effect. Options that turn something off therefore write to fields such as skipViewer
// and noMcap, which hold the negative.
template <typename Target>
Setter<Target> FlagSetter(bool Target::*field) {
    return [=](Target& target, std::string_view) -> std::optional<std::string> {
        target.*field = true;
        return std::nullopt;
    };
}

template <typename Target>
Setter<Target> WordSetter(const char* option, std::string Target::*field) {
    return [=](Target& target, std::string_view value) -> std::optional<std::string> {
        if (value.empty()) {
            return std::string(option) + " needs a value";
        }
        target.*field = std::string(value);
        return std::nullopt;
    };
}

// Appends, so it suits settings marked `repeatable`: two uses give two entries in the order of the
// words. An empty value is refused, not stored as an entry.
template <typename Target>
Setter<Target> WordAdder(const char* option, std::vector<std::string> Target::*field) {
    return [=](Target& target, std::string_view value) -> std::optional<std::string> {
        if (value.empty()) {
            return std::string(option) + " needs a value";
        }
        (target.*field).emplace_back(value);
        return std::nullopt;
    };
}

// Stores the path as given. Whether the directory exists or can be written is not looked at here,
// unlike in SetSandbox.
Setter<Settings> DirectorySetter(const char* option, std::string Settings::*field) {
    return [=](Settings& settings, std::string_view value) -> std::optional<std::string> {
        if (value.empty()) {
            return std::string(option) + " needs a directory";
        }
        settings.*field = std::string(value);
        return std::nullopt;
    };
}

// The file system manager serves files from the sandbox, so it must be a directory of its own:
// not a device, not a symbolic link that could lead anywhere, not the kernel's /proc or /sys. A
// missing one is created when the run starts.
std::optional<std::string> SetSandbox(Settings& settings, std::string_view value) {
    if (value.empty()) {
        return "--sandbox needs a directory";
    }
    const std::string path(value);
    struct stat info {};
    // lstat looks at a link itself where stat would follow it, so a link is still seen as one
    // below, even one whose target does not exist. ENOENT is the one failure that is accepted;
    // others, such as a directory on the way that may not be searched, end in an error with the
    // system's reason.
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            settings.sandboxDir = path;
            return std::nullopt;
        }
        return "--sandbox: cannot look at '" + path + "': " + std::strerror(errno);
    }
    const char* problem = nullptr;
    struct statfs fileSystem {};
    // The link test comes first because statfs follows links and would describe the target. The
    // kernel's file systems are recognised by their type, not by the path's spelling, so a
    // directory deep inside /proc, or the same file system mounted elsewhere, is refused as well.
    if (S_ISLNK(info.st_mode)) {
        problem = "is a symbolic link";
    } else if (!S_ISDIR(info.st_mode)) {
        problem = "is not a directory";
    } else if (statfs(path.c_str(), &fileSystem) != 0) {
        return "--sandbox: cannot look at '" + path + "': " + std::strerror(errno);
    } else if (fileSystem.f_type == kProcFileSystem || fileSystem.f_type == kSysFileSystem) {
        problem = "lies in the kernel's /proc or /sys";
    }
    if (problem != nullptr) {
        return "--sandbox needs a plain directory; '" + path + "' " + problem;
    }
    settings.sandboxDir = path;
    return std::nullopt;
}

// One setting of a subcommand. A setting given twice is refused unless it is `repeatable`, so a
// typo never silently takes the last value.
template <typename Target>
struct Setting {
    // Written with its leading dashes. The words, CLI11's options and the names given to
    // GivenSettings::Given are matched against it as it stands.
    const char* name;
    const char* valueName;  // nullptr: a flag without a value
    // May hold line breaks; AppendHelpLine indents the lines after them. The default in brackets
    // is plain text, so it has to be changed by hand together with the default it describes.
    const char* description;
    bool repeatable;
    // Called once per collected value, or once with an empty value for a flag.
    Setter<Target> apply;
};

// Built on first use and kept until the program ends, which the pointers that Collected holds into
// it depend on. The order of the rows matters twice: it is the order of the help text and the
// order in which ApplyTo applies the settings and so finds the first error.
const std::vector<Setting<Settings>>& RunSettings() {
    static const std::vector<Setting<Settings>> settings = {
        {"--initial-angles", "D0,...,D11",
         "the joints' angles before the motion, in degrees from -180 to 180,\n"
         "twelve values in joint-table order [all 0]",
         false, SetInitialAngles},
        {"--frame-ms", "N", "virtual milliseconds per played frame, 1 to 1000 [8]", false,
         CountSetter("--frame-ms", &Settings::framePeriodMs, 1, 1000)},
        {"--realtime", nullptr, "pace virtual time to the wall clock and show progress [off]",
         false, FlagSetter(&Settings::realTime)},
        {"--connect", "SUBJECT,OBSERVER",
         "also connect the observer service OBSERVER (ending in .O) to the\n"
         "subject service SUBJECT (ending in .S); may be repeated [none]",
         true, AddConnection},
        {"--connect-after-start", nullptr,
         "make the connections only after the start event "
         "[before start]",
         false, FlagSetter(&Settings::connectAfterStart)},
        {"--starts", "N",
         "start/stop cycles, 1 to 10000; each starts once the previous\n"
         "motion has settled [1]",
         false, CountSetter("--starts", &Settings::starts, 1, 10000)},
        {"--time-limit-ms", "N",
         "virtual time allowed for each cycle's motion [120000, more at a slow --frame-ms]", false,
         CountSetter("--time-limit-ms", &Settings::timeLimitMs, 1, 86400000)},
        {"--heap-bytes", "N", "minimum heap block size handed to the object [16384]", false,
         CountSetter("--heap-bytes", &Settings::minimumHeapRequest, 4096, 1u << 30)},
        {"--out", "DIR", "output directory [out]", false,
         DirectorySetter("--out", &Settings::outDir)},
        {"--sandbox", "DIR",
         "the file system manager's sandbox, a plain directory (created when\n"
         "missing) [<out>/sandbox]",
         false, SetSandbox},
        {"--fail-call", "N[:STATUS]",
         "make the object's N-th gate or system call (from 1, all kinds counted\n"
         "together) fail with STATUS; NAME[#K][:STATUS] fails its K-th use (from 1)\n"
         "of the gate or system call NAME (--count-calls lists them) [none; K 1;\n"
         "STATUS -7]",
         false, SetFailCall},
        {"--count-calls", nullptr,
         "after the run, print the number of gate and system calls the object\n"
         "made (the N that --fail-call can take), then its uses of each by name\n"
         "[off]",
         false, FlagSetter(&Settings::countCalls)},
        {"--no-viewer", nullptr, "write no viewer.html [written]", false,
         FlagSetter(&Settings::skipViewer)},
        {"--no-mcap", nullptr, "do not write run.mcap [written]", false,
         FlagSetter(&Settings::noMcap)},
        {"--mcap-profile", "NAME",
         "run.mcap for Foxglove with JSON messages (json), or as rosbag2 records\n"
         "it, in CDR, for ros2 bag play (ros2) [json]",
         false, SetMcapProfile},
        {"--dds", nullptr,
         "be the ROS 2 node /quadsim over DDS: publish /joint_states, /tf,\n"
         "/clock, /rosout, /robot_description and /tf_static, and play\n"
         "trajectories from /joint_trajectory; CYCLONEDDS_URI chooses the\n"
         "network [off]",
         false, FlagSetter(&Settings::dds)},
        {"--dds-domain", "N", "the DDS domain, 0 to 232 [0]", false,
         CountSetter("--dds-domain", &Settings::ddsDomain, 0, 232)},
        {"--dds-wait-readers", "N",
         "before the motion, wait up to 10 s of wall-clock time for N readers\n"
         "of /joint_states, 0 to 64, so that they see frame 0 [0]",
         false, CountSetter("--dds-wait-readers", &Settings::ddsWaitReaders, 0, 64)},
        {"--objects", "NAME|PATH,...",
         "the objects to load, in order: built-in modules by name, object files\n"
         "(NAME.so) by path; two or more need --isolate; 'none' runs the robot\n"
         "driven only by trajectories over --dds until SIGINT, SIGTERM or the\n"
         "time limit [StanceDrill]",
         false, SetObjects},
        {"--isolate", nullptr,
         "run each loaded object in a child process of its own; a crash is\n"
         "contained and reported [off]",
         false, FlagSetter(&Settings::isolate)},
        {"--child-timeout-ms", "N",
         "with --isolate: a child that does not answer for N ms of wall time\n"
         "while it runs is killed and treated as crashed [5000]",
         false, CountSetter("--child-timeout-ms", &Settings::childTimeoutMs, 10, 3600000)},
        {"--physics", nullptr,
         "play the motion on a simulated body (MuJoCo): PD servos from the\n"
         "object's servo parameters, readings from the body, body.csv [off]",
         false, FlagSetter(&Settings::physics)},
        {"--physics-step-ms", "MS",
         "with --physics: the fixed physics step, dividing the frame period [1]", false,
         SetPhysicsStep},
        {"--tolerance-deg", "D",
         "with --physics: how far from its last command a joint may end [2]", false, SetTolerance},
    };
    return settings;
}

// The capture's file name is not in this table: it is a positional word, which CommandLine binds
// directly to DecodeSettings::file.
const std::vector<Setting<DecodeSettings>>& DecodeOptions() {
    static const std::vector<Setting<DecodeSettings>> settings = {
        {"--json", nullptr, "one decoded JSON object per line, for jq [text]", false,
         FlagSetter(&DecodeSettings::json)},
        {"--object", "NAME", "only messages from or to the object NAME; may be repeated [all]",
         true, WordAdder("--object", &DecodeSettings::objects)},
        {"--type", "TYPE", "only messages of type TYPE; may be repeated [all]", true,
         WordAdder("--type", &DecodeSettings::types)},
        {"--follow", nullptr, "keep reading as the file grows, until interrupted [off]", false,
         FlagSetter(&DecodeSettings::follow)},
        {"--object-file", "PATH",
         "name the entries of the object in the object file PATH from its\n"
         "module record (read in a child process); may be repeated [built-in only]",
         true, WordAdder("--object-file", &DecodeSettings::objectFiles)},
    };
    return settings;
}

const std::vector<Setting<ModelSettings>>& ModelOptions() {
    static const std::vector<Setting<ModelSettings>> settings = {
        {"--json", nullptr, "the model's table as JSON, as the browser viewer reads it [URDF]",
         false,
         [](ModelSettings& settings, std::string_view) -> std::optional<std::string> {
             // Sets the same field as --format. When both are given, --format decides, because its
             // row comes later in the table and is applied later, whatever the order of the words.
             settings.format = ModelSettings::Format::Json;
             return std::nullopt;
         }},
        {"--format", "FORMAT",
         "urdf, json (the viewer's table) or mjcf (the MuJoCo model of\n"
         "--physics) [urdf]",
         false, SetModelFormat},
    };
    return settings;
}

constexpr const char* kRunFooter = R"(
Output in DIR: trace.csv (one row per played frame), capture.jsonl (every message that crossed
the kernel), joints.svg (the twelve joint angles over time, one panel per leg), log.txt (the
host's log), viewer.html (the run to watch in a browser, offline) and run.mcap (joint states,
commands, transforms, the robot model, every message and the log, for Foxglove or PlotJuggler);
with --physics also body.csv (the simulated body after each frame: base pose, measured angles,
velocities, torques, foot contact forces).

Exit status: 0 when the motion completed (every start played all {vectors} command vectors and every
joint ended at its commanded target); 1 when the run could not be made (the output directory
cannot be written, the object did not start); 2 for bad settings; 3 when the motion did not
complete: the summary's "motion did not complete" line says why (vectors missing, a servo not
started, a joint away from its commanded target or, with --physics, further than --tolerance-deg
from it or the simulation diverged, or the time limit reached); 130 when Ctrl-C
(SIGINT) or SIGTERM stopped the run: it stops as at its end and writes every file; a second
signal ends it at once.

The other commands have settings of their own: quadsim decode --help, quadsim model --help.)";

// The footer with the motion's length filled in.
std::string RunFooter() {
    std::string footer = kRunFooter;
    const std::string_view placeholder = "{vectors}";
    // The footer must keep its placeholder: without it find returns npos, and replace throws
    // std::out_of_range. One occurrence is replaced; a second would appear in the help as it
    // stands.
    footer.replace(footer.find(placeholder), placeholder.size(),
                   std::to_string(stance::kVectorsPerMotion));
    return footer;
}

// (setting, the setting it needs).
constexpr std::pair<const char*, const char*> kSettingsThatNeedAnother[] = {
    {"--dds-domain", "--dds"},           {"--dds-wait-readers", "--dds"},
    {"--child-timeout-ms", "--isolate"}, {"--physics-step-ms", "--physics"},
    {"--tolerance-deg", "--physics"},
};

constexpr const char* kSettingsGroup = "Settings (defaults in brackets)";

// What the words gave one setting; applied once the whole command line has been read, so an
// error names the first bad setting in the order of the help text.
template <typename Target>
struct Collected {
    // Points into the setting's table, which must outlive this; the tables here are static.
    const Setting<Target>* setting;
    std::vector<std::string> values;
    // How often a flag was given. It stays 0 for a setting with a value, just as `values` stays
    // empty for a flag, so the two together tell whether a setting was given at all.
    int64_t flagCount = 0;
};

// What the words gave every setting of a table, in the table's order: collected by CLI11's
// options, or read directly from plain words (ReadPlainWords).
template <typename Target>
class GivenSettings {
  public:
    // Makes one entry per row of the table, in the table's order, including settings that are
    // never given. The vector does not grow after this, which keeps the entries' addresses valid
    // for CLI11.
    explicit GivenSettings(const std::vector<Setting<Target>>& settings) {
        collected_.reserve(settings.size());
        for (const Setting<Target>& setting : settings) {
            collected_.push_back(Collected<Target>{&setting, {}, 0});
        }
    }
    // Each setting's place stays put: CLI11's options keep pointers into them.
    GivenSettings(const GivenSettings&) = delete;
    GivenSettings& operator=(const GivenSettings&) = delete;

    // Lets the readers fill in values and counts. They must not add or remove entries, as that
    // could move the ones CLI11 points to.
    std::vector<Collected<Target>>& All() { return collected_; }

    // Tells a setting that was given its default value from one that was left out, which the
    // finished Settings cannot show. `name` includes the dashes; a name that is not in the table
    // counts as not given.
    bool Given(std::string_view name) const {
        for (const Collected<Target>& c : collected_) {
            if (c.setting->name == name && (c.flagCount != 0 || !c.values.empty())) {
                return true;
            }
        }
        return false;
    }

    bool AnyGiven() const {
        for (const Collected<Target>& c : collected_) {
            if (c.flagCount != 0 || !c.values.empty()) {
                return true;
            }
        }
        return false;
    }

    // Goes through the table's order, not the words' order, and stops at the first error. The
    // target may then be partly changed, so a caller that gets an error must not use it.
    std::optional<std::string> ApplyTo(Target& target) const {
        for (const Collected<Target>& c : collected_) {
            const Setting<Target>& setting = *c.setting;
            const std::size_t given = setting.valueName == nullptr
                                          ? static_cast<std::size_t>(c.flagCount)
                                          : c.values.size();
            // Refused before a value is applied. "--starts 2 --starts 2" is an error although both
            // values agree, while two uses of --connect pass and are applied in turn below.
            if (given > 1 && !setting.repeatable) {
                return std::string(setting.name) + " is given more than once";
            }
            if (setting.valueName == nullptr && given == 1) {
                if (auto error = setting.apply(target, {})) {
                    return error;
                }
            }
            for (const std::string& value : c.values) {
                if (auto error = setting.apply(target, value)) {
                    return error;
                }
            }
        }
        return std::nullopt;
    }

  private:
    std::vector<Collected<Target>> collected_;
};

// "--flag=value" for one of `settings`' flags: CLI11's own words for it say little. Asked of
// every table whichever command the words name, as the parser's options would be.
template <typename Target>
std::optional<std::string> FlagWithValue(const std::vector<Setting<Target>>& settings,
                                         std::span<const std::string_view> arguments) {
    for (const std::string_view word : arguments) {
        const std::string_view name = word.substr(0, word.find('='));
        for (const Setting<Target>& setting : settings) {
            // The name is shorter than the word only when the word has an '='. "--dds=1" is caught
            // here, "--dds" is not, and "--out=x" passes because that setting takes a value.
            if (setting.valueName == nullptr && name.size() < word.size() && name == setting.name) {
                return std::string(name) + " takes no value";
            }
        }
    }
    return std::nullopt;
}

// A table's settings as CLI11 options of `app`, collecting into `given`.
template <typename Target>
void AddOptions(CLI::App& app, GivenSettings<Target>& given) {
    // CLI11 copies these defaults into an option when it is added, so the group has to be set
    // before the loop.
    app.option_defaults()->group(kSettingsGroup);
    for (Collected<Target>& c : given.All()) {
        const Setting<Target>& setting = *c.setting;
        if (setting.valueName == nullptr) {
            // Bound to an integer, a CLI11 flag counts its uses, which lets ApplyTo see a repeated
            // flag. disable_flag_override makes the parser refuse "--flag=value" instead of taking
            // the value as the count.
            app.add_flag(setting.name, c.flagCount, setting.description)->disable_flag_override();
        } else {
            // An option bound to a vector would otherwise take the following words as further
            // values, including the FILE of `decode`. With allow_extra_args(false) each use takes
            // one value, and repeated uses collect in the vector.
            app.add_option(setting.name, c.values, setting.description)
                ->type_name(setting.valueName)
                ->allow_extra_args(false);
        }
    }
}

// The base class makes the entries first; the constructor's body then hands their addresses to the
// parser. The object must therefore stay in place, which is why CommandLine holds it as a member
// or builds it inside an optional with emplace.
template <typename Target>
class SettingGroup : public GivenSettings<Target> {
  public:
    SettingGroup(CLI::App& app, const std::vector<Setting<Target>>& settings)
        : GivenSettings<Target>(settings) {
        AddOptions(app, *this);
    }
};

struct Word {
    const char* name;
    const char* description;
};
constexpr Word kHelpFlag = {"-h,--help", "show this text"};
constexpr Word kVersionFlag = {"--version", "show the version and the object ABI version"};
constexpr Word kRunCommand = {"run", "run the simulation (what a bare quadsim does)"};
constexpr Word kDecodeCommand = {"decode",
                                 "print every line of a capture as its message type and fields"};
constexpr Word kModelCommand = {"model", "print the robot model (URDF) for 3D views"};
constexpr Word kNewObjectCommand = {
    "new-object", "write a new object's directory, to build against the installed kit"};
// The commands, in the help's order.
constexpr Word kCommands[] = {kRunCommand, kDecodeCommand, kModelCommand, kNewObjectCommand};

// Words that end a setting's value for CLI11 or may be read as something else: a value of any
// of these is left to the parser.
bool IsPlainValue(std::string_view word) {
    // "--out decode" is left to the parser because the value is also a command's name, and
    // "--initial-angles -5,0,..." because of its leading dash.
    return !word.empty() && word[0] != '-' &&
           std::none_of(std::begin(kCommands), std::end(kCommands),
                        [word](const Word& command) { return word == command.name; });
}

// The words of a plain run: only settings of `run`, each as --flag, --setting=value or
// --setting value (a value that CLI11 could read otherwise left out). Collected into `given`
// exactly as the parser's options would collect them; false for any other word.
bool ReadPlainWords(std::span<const std::string_view> arguments, GivenSettings<Settings>& given) {
    // No words at all give true with nothing collected, so a bare quadsim is a plain run with the
    // defaults. After false, `given` may already hold the words before the one that stopped the
    // reading; the caller must drop it and start again with the parser.
    std::vector<Collected<Settings>>& settings = given.All();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view word = arguments[i];
        if (!word.starts_with("--")) {
            return false;
        }
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        const auto c = std::find_if(settings.begin(), settings.end(),
                                    [name](const Collected<Settings>& collected) {
                                        return collected.setting->name == name;
                                    });
        // Names outside the run's table, such as --help, --version or a mistyped one, end here,
        // and the parser answers them.
        if (c == settings.end()) {
            return false;
        }
        if (c->setting->valueName == nullptr) {
            // Left to the other path, where FlagWithValue words the error. The empty value in
            // "--out=" below is likewise not decided here.
            if (equals != std::string_view::npos) {
                return false;
            }
            ++c->flagCount;
        } else if (equals != std::string_view::npos) {
            if (equals + 1 == word.size()) {
                return false;
            }
            c->values.emplace_back(word.substr(equals + 1));
        } else {
            if (i + 1 == arguments.size() || !IsPlainValue(arguments[i + 1])) {
                return false;
            }
            // Moves `i` on to the value, so the loop does not read it as a setting of its own.
            c->values.emplace_back(arguments[++i]);
        }
    }
    return true;
}

// A run's settings from what the words gave them, with the checks that take settings together.
ParsedSettings RunFrom(const GivenSettings<Settings>& given) {
    // The order of the checks decides which error shows when several apply: a single bad value
    // first, then the combinations.
    Settings settings;
    if (auto error = given.ApplyTo(settings)) {
        return SettingsError{*error};
    }
    if (settings.objects.empty() && !settings.dds) {
        return SettingsError{
            "--objects none needs --dds: with no object only trajectories "
            "over DDS move the robot"};
    }
    // Has to follow ApplyTo, as the default depends on the frame period. It asks whether the
    // option was given instead of comparing its value, so a limit set by hand stands even when it
    // is shorter than the motion needs.
    if (!given.Given("--time-limit-ms")) {
        settings.timeLimitMs = DefaultTimeLimitMs(settings.framePeriodMs);
    }
    if (settings.objects.size() > 1 && !settings.isolate) {
        return SettingsError{"--objects names " + std::to_string(settings.objects.size()) +
                             " objects: two or more loaded objects need --isolate (the "
                             "object library's globals are one object's data)"};
    }
    // Both sides are in microseconds. A frame of 8 ms is 8000: a step of 1000 divides it into 8,
    // while a step of 3000 leaves 2000 and is refused. The physics can then end a step exactly at
    // each frame.
    if (settings.framePeriodMs * 1000 % settings.physicsStepUs != 0) {
        return SettingsError{"--physics-step-ms must divide the frame period of " +
                             std::to_string(settings.framePeriodMs) + " ms into whole steps"};
    }
    // A setting that has no effect without another is a mistake to point out, not to ignore.
    for (const auto& [setting, needed] : kSettingsThatNeedAnother) {
        // "--dds-domain 3" without --dds is refused, even when the value equals the default,
        // because Given looks at the words and not at the result.
        if (given.Given(setting) && !given.Given(needed)) {
            return SettingsError{std::string(setting) + " has no effect without " + needed};
        }
    }
    return settings;
}

// The program's own words in its help, which the parser and the help text both take from here.
constexpr const char* kProgramDescription =
    "Runs the StanceDrill object on the host platform: it drives the twelve leg joints from their\n"
    "starting angles to posture A and then to posture B, and writes what happened to the output\n"
    "directory.\n";
constexpr const char* kSettingsLabel = "settings";
constexpr const char* kCommandLabel = "COMMAND";
constexpr const char* kCommandsGroup = "Commands";
constexpr std::size_t kHelpColumn = 31;  // where each line's description starts

// One line of the help as CLI11 lays it out for the subcommands: the name indented by two, the
// description from kHelpColumn on (on a line of its own when the name reaches it), each of its
// lines indented to it.
void AppendHelpLine(std::string& text, std::string_view name, std::string_view description) {
    // Measured from where this line starts, since `text` already holds the lines before it.
    // "--frame-ms N" takes 14 characters with its indent and gets 17 spaces to reach column 31. A
    // name that leaves no room for a space gets its description on the next line.
    const std::size_t start = text.size();
    text += "  ";
    text += name;
    if (text.size() - start >= kHelpColumn) {
        text += '\n';
        text.append(kHelpColumn, ' ');
    } else {
        text.append(kHelpColumn - (text.size() - start), ' ');
    }
    for (const char c : description) {
        text += c;
        if (c == '\n') {
            text.append(kHelpColumn, ' ');
        }
    }
    text += '\n';
}

// Help lines show each setting's value name alone; CLI11 would add "..." to every setting that
// collects its values, repeatable or not.
class SettingsFormatter : public CLI::Formatter {
  public:
    // Returns a space and the value name for a setting that takes a value, and nothing for a flag
    // or for a positional whose type name was set to "".
    std::string make_option_opts(const CLI::Option* option) const override {
        const std::string& valueName = option->get_type_name();
        return valueName.empty() ? std::string() : " " + valueName;
    }
};

// The command line: the settings of `run` belong to the program itself, so that `quadsim
// --frame-ms 4` keeps meaning `quadsim run --frame-ms 4`; `decode` has settings of its own.
// Only the subcommands that the words name are built (their options are most of the parser's
// cost): a subcommand is reached only by a word that is its name.
class CommandLine {
  public:
    // Names reads arguments_, and run_ adds its options to app_, so both must be initialised
    // before they are used; the order of the members sees to that. The options keep pointers to
    // members of this object, which is why it cannot be copied.
    explicit CommandLine(std::span<const std::string_view> arguments)
        : arguments_(arguments), app_(kProgramDescription, "quadsim"), run_(app_, RunSettings()) {
        if (Names(kRunCommand)) {
            // fallthrough passes options that `run` itself does not know up to the program, where
            // the run's settings are defined. Without it "quadsim run --frame-ms 4" would fail
            // while "quadsim --frame-ms 4" worked.
            runCommand_ =
                app_.add_subcommand(kRunCommand.name, kRunCommand.description)->fallthrough();
        }
        if (Names(kDecodeCommand)) {
            decodeCommand_ = app_.add_subcommand(kDecodeCommand.name, kDecodeCommand.description);
            // Built in place, because the options of decodeCommand_ keep pointers to the entries
            // inside it.
            decode_.emplace(*decodeCommand_, DecodeOptions());
        }
        if (Names(kModelCommand)) {
            modelCommand_ = app_.add_subcommand(kModelCommand.name, kModelCommand.description);
            model_.emplace(*modelCommand_, ModelOptions());
        }
        if (Names(kNewObjectCommand)) {
            newObjectCommand_ =
                app_.add_subcommand(kNewObjectCommand.name, kNewObjectCommand.description);
        }
        app_.set_help_flag(kHelpFlag.name, kHelpFlag.description)->group(kSettingsGroup);
        // Answered before parsing, whatever else is given (see Parse); here for the options.
        app_.add_flag(kVersionFlag.name, versionFlag_, kVersionFlag.description)
            ->group(kSettingsGroup);
        for (CLI::App* command : {runCommand_, decodeCommand_, modelCommand_, newObjectCommand_}) {
            if (command != nullptr) {
                command->group(kCommandsGroup);
            }
        }
        if (newObjectCommand_ != nullptr) {
            newObjectCommand_
                ->add_option("NAME", newObject_.name, "the object's name, an identifier")
                ->required()
                ->type_name("");
            newObjectCommand_->add_option("DIR", newObject_.dir, "a new or empty directory")
                ->required()
                ->type_name("");
        }
        app_.footer(RunFooter());
        // None is allowed, since a bare quadsim is a run; two commands in one line are refused.
        app_.require_subcommand(0, 1);
        // `run` is left out here and below: Parse answers a request for its help with the
        // program's own text.
        for (CLI::App* command : {decodeCommand_, modelCommand_, newObjectCommand_}) {
            if (command != nullptr) {
                command->set_help_flag("-h,--help", "show this text")->group(kSettingsGroup);
            }
        }
        if (decodeCommand_ != nullptr) {
            // Written by the parser directly into decodeSettings_, past the table. Parse later
            // applies the table's settings to the same object, so the file and the options end up
            // together.
            decodeCommand_->add_option("FILE", decodeSettings_.file, "the capture (capture.jsonl)")
                ->required()
                ->type_name("");
        }
        auto formatter = std::make_shared<SettingsFormatter>();
        formatter->column_width(kHelpColumn);
        formatter->label("OPTIONS", kSettingsLabel);
        formatter->label("SUBCOMMAND", kCommandLabel);
        app_.formatter(formatter);
        // A CLI11 subcommand takes over its parent's formatter when it is created. These were
        // created before the new one was set, so they need it set on their own.
        for (CLI::App* command : {decodeCommand_, modelCommand_, newObjectCommand_}) {
            if (command != nullptr) {
                command->formatter(formatter);
            }
        }
    }
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    ParsedSettings Parse() {
        const std::span<const std::string_view> arguments = arguments_;
        // Found at any place among the words, even where a setting's value would stand, and
        // answered before other errors can get in the way.
        if (std::find(arguments.begin(), arguments.end(), "--version") != arguments.end()) {
            return ShowHelp{VersionText()};
        }
        if (auto error = FlagWithValue(RunSettings(), arguments)) {
            return SettingsError{*error};
        }
        if (auto error = FlagWithValue(DecodeOptions(), arguments)) {
            return SettingsError{*error};
        }
        if (auto error = FlagWithValue(ModelOptions(), arguments)) {
            return SettingsError{*error};
        }
        // CLI11's parse takes a vector of words from its back, so they are handed over in reverse
        // order.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        try {
            app_.parse(reversed);
        } catch (const CLI::CallForHelp&) {
            // The help of the command that was named, or the program's help for a bare quadsim and
            // for `run`. CallForHelp derives from ParseError, so it has to be caught before it, or
            // a request for help would be reported as an error.
            for (const CLI::App* command : {decodeCommand_, modelCommand_, newObjectCommand_}) {
                if (Parsed(command)) {
                    return ShowHelp{command->help("quadsim")};
                }
            }
            return ShowHelp{HelpText()};
        } catch (const CLI::ParseError& error) {
            return SettingsError{error.what()};
        }
        // The run's settings belong to the program, so the parser accepts them before another
        // command, as in "quadsim --frame-ms 4 decode FILE". Without this check they would be
        // dropped silently.
        for (const CLI::App* command : {decodeCommand_, modelCommand_, newObjectCommand_}) {
            if (Parsed(command) && run_.AnyGiven()) {
                return SettingsError{command->get_name() +
                                     " takes none of the simulation's settings"};
            }
        }
        if (Parsed(newObjectCommand_)) {
            return newObject_;
        }
        if (Parsed(decodeCommand_)) {
            if (auto error = decode_->ApplyTo(decodeSettings_)) {
                return SettingsError{*error};
            }
            return decodeSettings_;
        }
        if (Parsed(modelCommand_)) {
            ModelSettings model;
            if (auto error = model_->ApplyTo(model)) {
                return SettingsError{*error};
            }
            return model;
        }
        // Reached both for `run` and for no command at all.
        return RunFrom(run_);
    }

  private:
    // Compares the bare words, so it also matches a setting's value that happens to spell a
    // command's name. That merely builds the subcommand; whether it was used is asked of the
    // parser through Parsed.
    bool Names(const Word& command) const {
        return std::find(arguments_.begin(), arguments_.end(), command.name) != arguments_.end();
    }
    // Accepts null, so the loops can pass commands that were not built.
    static bool Parsed(const CLI::App* command) { return command != nullptr && command->parsed(); }

    std::span<const std::string_view> arguments_;
    // Must stay declared before run_, whose constructor adds options to it.
    CLI::App app_;
    // Gives the option in the parser a variable to write to. Parse looks for --version among the
    // words and does not read this.
    bool versionFlag_ = false;
    SettingGroup<Settings> run_;
    // Null, and their settings empty, unless the words name them.
    CLI::App* runCommand_ = nullptr;
    CLI::App* decodeCommand_ = nullptr;
    // Holds a value exactly when decodeCommand_ is set, so Parse may dereference it once Parsed
    // has returned true; model_ goes with modelCommand_ in the same way.
    std::optional<SettingGroup<DecodeSettings>> decode_;
    DecodeSettings decodeSettings_;
    CLI::App* modelCommand_ = nullptr;
    std::optional<SettingGroup<ModelSettings>> model_;
    CLI::App* newObjectCommand_ = nullptr;
    NewObjectSettings newObject_;
};

}  // namespace

// Twice the motion's own length, but at least kDefaultTimeLimitMs. With the 120000 ms that the
// help names, the length starts to count once a motion takes more than 60000 ms. The frame count
// is widened first so that the product is computed in 64 bits.
uint64_t DefaultTimeLimitMs(uint64_t framePeriodMs) {
    const uint64_t motionMs = uint64_t{stance::kFramesPerMotion} * framePeriodMs;
    return std::max(kDefaultTimeLimitMs, 2 * motionMs);
}

ParsedSettings ParseSettings(std::span<const std::string_view> arguments) {
    // The help asked for alone is answered without building the parser, most of the work a
    // start of `quadsim --help` would otherwise do.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        return ShowHelp{HelpText()};
    }
    // An empty optional means that the words are not a plain run, not that they are wrong. An
    // error found in plain words comes back as a result of its own and is returned from here
    // without asking the parser.
    if (std::optional<ParsedSettings> plain = ParsePlainRunSettings(arguments)) {
        return *std::move(plain);
    }
    return ParseSettingsWithParser(arguments);
}

// Must give the same result as ParseSettingsWithParser whenever it gives one. When in doubt about
// a word it returns nullopt, which costs no more than building the parser.
std::optional<ParsedSettings> ParsePlainRunSettings(std::span<const std::string_view> arguments) {
    GivenSettings<Settings> given(RunSettings());
    if (!ReadPlainWords(arguments, given)) {
        return std::nullopt;
    }
    return RunFrom(given);
}

// The parser lives for this call alone. It holds views of the words, so they must last until the
// call returns.
ParsedSettings ParseSettingsWithParser(std::span<const std::string_view> arguments) {
    return CommandLine(arguments).Parse();
}

std::string VersionText() {
    return std::string("quadsim ") + QUADSIM_VERSION + " (object ABI version " +
           std::to_string(QUADSIM_OBJECT_ABI_VERSION) + ")\n";
}

// Made from the tables alone, laid out as CLI11 lays out the subcommands' help.
std::string HelpText() {
    // The layout is made by hand here and by CLI11 for the subcommands, and the two share the
    // labels, the group names and kHelpColumn. A setting added to the run's table, or a command
    // added to kCommands, appears here without further work.
    std::string text = kProgramDescription;
    text += "\nUsage: quadsim [";
    text += kSettingsLabel;
    text += "] [";
    text += kCommandLabel;
    text += "]\n\n";
    text += kSettingsGroup;
    text += ":\n";
    for (const Setting<Settings>& setting : RunSettings()) {
        const std::string name = setting.valueName == nullptr
                                     ? std::string(setting.name)
                                     : std::string(setting.name) + " " + setting.valueName;
        AppendHelpLine(text, name, setting.description);
    }
    for (const Word& flag : {kHelpFlag, kVersionFlag}) {
        AppendHelpLine(text, flag.name, flag.description);
    }
    text += "\n";
    text += kCommandsGroup;
    text += ":\n";
    for (const Word& command : kCommands) {
        AppendHelpLine(text, command.name, command.description);
    }
    text += "\n" + RunFooter() + "\n";
    return text;
}

}  // namespace host::sim
