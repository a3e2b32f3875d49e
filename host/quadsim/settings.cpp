#include "settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace host::sim {
namespace {

constexpr std::size_t kMaxServiceName = 127;  // the name field holds it with its terminator

std::optional<double> ParseDegrees(std::string_view text) {
    const std::string word(text);
    if (word.empty() || word.find_first_of(" \t\n") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint64_t> ParseCount(std::string_view text, uint64_t low, uint64_t high) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> SplitCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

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

using Setter = std::function<std::optional<std::string>(Settings&, std::string_view)>;

template <typename T>
Setter CountSetter(const char* option, T Settings::*field, uint64_t low, uint64_t high) {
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

Setter FlagSetter(bool Settings::*field) {
    return [=](Settings& settings, std::string_view) -> std::optional<std::string> {
        settings.*field = true;
        return std::nullopt;
    };
}

Setter DirectorySetter(const char* option, std::string Settings::*field) {
    return [=](Settings& settings, std::string_view value) -> std::optional<std::string> {
        if (value.empty()) {
            return std::string(option) + " needs a directory";
        }
        settings.*field = std::string(value);
        return std::nullopt;
    };
}

struct Option {
    bool takesValue;
    Setter apply;
};

const std::map<std::string_view, Option>& Options() {
    static const std::map<std::string_view, Option> options = {
        {"--initial-angles", {true, SetInitialAngles}},
        {"--frame-ms", {true, CountSetter("--frame-ms", &Settings::framePeriodMs, 1, 1000)}},
        {"--realtime", {false, FlagSetter(&Settings::realTime)}},
        {"--connect", {true, AddConnection}},
        {"--connect-after-start", {false, FlagSetter(&Settings::connectAfterStart)}},
        {"--starts", {true, CountSetter("--starts", &Settings::starts, 1, 100)}},
        {"--time-limit-ms",
         {true, CountSetter("--time-limit-ms", &Settings::timeLimitMs, 1, 86400000)}},
        {"--heap-bytes",
         {true, CountSetter("--heap-bytes", &Settings::minimumHeapRequest, 4096, 1u << 30)}},
        {"--out", {true, DirectorySetter("--out", &Settings::outDir)}},
        {"--sandbox", {true, DirectorySetter("--sandbox", &Settings::sandboxDir)}},
    };
    return options;
}

}  // namespace

ParsedSettings ParseSettings(std::span<const std::string_view> arguments) {
    Settings settings;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view word = arguments[i];
        if (word == "--help" || word == "-h") {
            return ShowHelp{};
        }
        std::optional<std::string_view> inlineValue;
        if (const std::size_t equals = word.find('=');
            word.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = word.substr(equals + 1);
            word = word.substr(0, equals);
        }
        const auto found = Options().find(word);
        if (found == Options().end()) {
            return SettingsError{"unknown option '" + std::string(arguments[i]) + "'"};
        }
        const Option& option = found->second;
        std::string_view value;
        if (option.takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return SettingsError{std::string(word) + " needs a value"};
            }
        } else if (inlineValue) {
            return SettingsError{std::string(word) + " takes no value"};
        }
        if (std::optional<std::string> error = option.apply(settings, value)) {
            return SettingsError{*error};
        }
    }
    return settings;
}

std::string HelpText() {
    return R"(Usage: quadsim [settings]

Runs the StanceDrill object on the host platform: it drives the twelve leg joints from their
starting angles to posture A and then to posture B, and writes what happened to the output
directory.

Settings (defaults in brackets):
  --initial-angles D0,...,D11  the joints' angles before the motion, in degrees from -180 to 180,
                               twelve values in joint-table order [all 0]
  --frame-ms N                 virtual milliseconds per played frame, 1 to 1000 [8]
  --realtime                   pace virtual time to the wall clock and show progress [off]
  --connect SUBJECT,OBSERVER   also connect the observer service OBSERVER (ending in .O) to the
                               subject service SUBJECT (ending in .S); may be repeated [none]
  --connect-after-start        make the connections only after the start event [before start]
  --starts N                   start/stop cycles, 1 to 100; each starts once the previous
                               motion has settled [1]
  --time-limit-ms N            virtual time allowed for each cycle's motion [120000]
  --heap-bytes N               minimum heap block size handed to the object [16384]
  --out DIR                    output directory [out]
  --sandbox DIR                the file system manager's sandbox [<out>/sandbox]
  --help                       show this text

Output in DIR: trace.csv (one row per played frame), capture.jsonl (every message that crossed
the kernel), joints.svg (the twelve joint angles over time, one panel per leg) and log.txt (the
host's log).
)";
}

}  // namespace host::sim
