// Runs the simulator in-process into a fresh directory and reads back what it wrote: the trace as
// numbers, the capture as parsed lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "capture_reader.h"
#include "motion_figures.h"
#include "quadsim/simulator.h"

namespace simulator_test {

using test_support::CaptureLine;
using test_support::ParseCaptureLine;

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
    std::string traceText, captureText, logText, viewerText, bodyText, plotText;
    bool wroteMcap = false;
    std::string mcapBytes;
    std::vector<std::vector<int64_t>> trace;  // frame, time_ms, vector, sub, j0..j11
    std::vector<CaptureLine> capture;
    std::map<std::string, std::string> sandbox;  // the files the objects wrote, by name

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
        return trace.at(vector * test_support::motion::kFramesPerVector + sub).at(4 + joint);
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
// is read back and removed again. With a `registry` the run loads its modules from there.
inline SimulatorRun RunSimulator(const std::string& name, std::vector<std::string> words,
                                 const host::modules::ModuleRegistry* registry = nullptr) {
    SimulatorRun run;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quadsim_test_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    words.push_back("--out");
    words.push_back(dir.string());
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    std::istringstream in;
    std::ostringstream out, err;
    if (registry == nullptr) {
        run.exitCode = host::sim::Main(arguments, {in, out, err});
    } else {
        const auto parsed = host::sim::ParseSettings(arguments);
        run.exitCode = host::sim::RunSimulation(std::get<host::sim::Settings>(parsed),
                                                {in, out, err}, nullptr, *registry);
    }
    run.out = out.str();
    run.err = err.str();
    run.wroteOutput = std::filesystem::exists(dir);
    run.traceText = ReadFile(dir / "trace.csv");
    run.captureText = ReadFile(dir / "capture.jsonl");
    run.logText = ReadFile(dir / "log.txt");
    run.viewerText = ReadFile(dir / "viewer.html");
    run.bodyText = ReadFile(dir / "body.csv");
    run.plotText = ReadFile(dir / "joints.svg");
    run.wroteMcap = std::filesystem::exists(dir / "run.mcap");
    run.mcapBytes = ReadFile(dir / "run.mcap");
    if (std::filesystem::is_directory(dir / "sandbox")) {
        for (const auto& entry : std::filesystem::directory_iterator(dir / "sandbox")) {
            run.sandbox[entry.path().filename().string()] = ReadFile(entry.path());
        }
    }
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
    run.capture = test_support::ReadCapture(run.captureText);
    return run;
}

}  // namespace simulator_test
