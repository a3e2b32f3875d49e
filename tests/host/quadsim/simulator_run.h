// Runs the simulator in-process into a fresh directory and reads back what it wrote: the trace as
// numbers, the capture as parsed lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "quadsim/simulator.h"

namespace simulator_test {

// One line of the capture; fields the line lacks stay empty.
struct CaptureLine {
    std::string event;
    int64_t seq = -1;
    int64_t from = -1;
    int64_t to = -1;
    std::optional<int64_t> sel;
    std::optional<int64_t> re;
    std::vector<uint8_t> data;
    std::string name;  // of an object line
    int64_t oid = -1;
    int64_t rid = -1;  // of a region event

    int32_t Word(std::size_t offset) const {
        int32_t word = 0;
        for (int i = 3; i >= 0; --i) {
            word = static_cast<int32_t>(static_cast<uint32_t>(word) << 8 |
                                        data.at(offset + static_cast<std::size_t>(i)));
        }
        return word;
    }
    std::string Text(std::size_t offset) const {
        std::string text;
        for (std::size_t i = offset; i < data.size() && data[i] != 0; ++i) {
            text.push_back(static_cast<char>(data[i]));
        }
        return text;
    }
};

inline std::optional<std::string_view> Field(std::string_view line, std::string_view key) {
    const std::string quoted = "\"" + std::string(key) + "\":";
    const std::size_t at = line.find(quoted);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = line.substr(at + quoted.size());
    if (value.starts_with('"')) {
        return value.substr(1, value.find('"', 1) - 1);
    }
    return value.substr(0, value.find_first_of(",}"));
}

inline CaptureLine ParseCaptureLine(std::string_view line) {
    CaptureLine parsed;
    const auto number = [&](std::string_view key) -> std::optional<int64_t> {
        const auto field = Field(line, key);
        return field ? std::optional<int64_t>(std::stoll(std::string(*field))) : std::nullopt;
    };
    parsed.event = std::string(Field(line, "event").value_or(""));
    parsed.seq = number("seq").value_or(-1);
    parsed.from = number("from").value_or(-1);
    parsed.to = number("to").value_or(-1);
    parsed.oid = number("oid").value_or(-1);
    parsed.rid = number("rid").value_or(-1);
    parsed.sel = number("sel");
    parsed.re = number("re");
    parsed.name = std::string(Field(line, "name").value_or(""));
    const std::string_view hex = Field(line, "data").value_or("");
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        parsed.data.push_back(
            static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return parsed;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct SimulatorRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    bool wroteOutput = false;  // the output directory existed after the run
    std::string traceText, captureText, logText, viewerText;
    bool wroteMcap = false;
    std::string mcapBytes;
    std::vector<std::vector<int64_t>> trace;  // frame, time_ms, vector, sub, j0..j11
    std::vector<CaptureLine> capture;

    int64_t IdOf(std::string_view name) const {
        for (const CaptureLine& line : capture) {
            if (line.event == "object" && line.name == name) {
                return line.oid;
            }
        }
        return -1;
    }
    // Angle of joint j in frame `sub` of vector `vector`.
    int64_t Angle(std::size_t vector, std::size_t sub, std::size_t joint) const {
        return trace.at(vector * 16 + sub).at(4 + joint);
    }
    std::vector<CaptureLine> Messages(std::string_view event, int64_t from, int64_t to,
                                      std::optional<int64_t> sel) const {
        std::vector<CaptureLine> found;
        for (const CaptureLine& line : capture) {
            if (line.event == event && line.from == from && line.to == to &&
                (!sel || line.sel == sel)) {
                found.push_back(line);
            }
        }
        return found;
    }
};

// `words` are the settings; --out is added, pointing into a fresh directory of this process that
// is read back and removed again.
inline SimulatorRun RunSimulator(const std::string& name, std::vector<std::string> words) {
    SimulatorRun run;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quadsim_test_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    words.push_back("--out");
    words.push_back(dir.string());
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    std::istringstream in;
    std::ostringstream out, err;
    run.exitCode = host::sim::Main(arguments, {in, out, err});
    run.out = out.str();
    run.err = err.str();
    run.wroteOutput = std::filesystem::exists(dir);
    run.traceText = ReadFile(dir / "trace.csv");
    run.captureText = ReadFile(dir / "capture.jsonl");
    run.logText = ReadFile(dir / "log.txt");
    run.viewerText = ReadFile(dir / "viewer.html");
    run.wroteMcap = std::filesystem::exists(dir / "run.mcap");
    run.mcapBytes = ReadFile(dir / "run.mcap");
    std::filesystem::remove_all(dir);
    std::istringstream trace(run.traceText);
    std::string line;
    std::getline(trace, line);  // the header
    while (std::getline(trace, line)) {
        std::vector<int64_t> row;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) {
            row.push_back(std::stoll(cell));
        }
        run.trace.push_back(row);
    }
    std::istringstream capture(run.captureText);
    while (std::getline(capture, line)) {
        run.capture.push_back(ParseCaptureLine(line));
    }
    return run;
}

}  // namespace simulator_test
