// The test kit: runs quadsim with the objects of a test (built-in modules by name, object files
// by path) in a fresh temporary directory and reads back what the run wrote: the trace, the
// capture and its decoded lines, the log and the files the objects wrote into the sandbox.
//
//   const quadsim::testkit::RunResult run = quadsim::testkit::Simulation()
//       .Objects({"StanceDrill", "build/Probe.so"})
//       .Isolate()
//       .Connect("StanceDrill.Move.VCommandVectorData.S", "Probe.Commands.VCommandVectorData.O")
//       .Run();
//   EXPECT_EQ(run.exitStatus, 0) << run.err;
//
// The quadsim it runs is the program that the environment variable QUADSIM names, else the one
// installed with the kit (the package defines QUADSIM_TESTKIT_QUADSIM), else `quadsim` on PATH.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef QUADSIM_TESTKIT_QUADSIM
#define QUADSIM_TESTKIT_QUADSIM "quadsim"
#endif

namespace quadsim::testkit {

// The program QUADSIM names, else `fallback`.
std::string ProgramFromEnvironment(std::string fallback);

struct RunResult {
    int exitStatus = -1;  // quadsim's: 0 motion complete, 1 failed, 2 bad settings, 3 incomplete
    std::string out;      // its standard output (the summary)
    std::string err;      // its standard error
    std::string trace;    // trace.csv
    std::string capture;  // capture.jsonl
    // `quadsim decode` of the capture, one line per line; object files' entries named
    std::vector<std::string> decoded;
    std::string log;                             // log.txt
    std::map<std::string, std::string> sandbox;  // the sandbox's files by name

    // The trace's rows of played frames (its header not counted).
    std::size_t Frames() const;
    bool LogHas(std::string_view text) const { return log.find(text) != std::string::npos; }
    // The decoded lines that hold `text`.
    std::vector<std::string> DecodedWith(std::string_view text) const;
};

class Simulation {
  public:
    Simulation() : Simulation(ProgramFromEnvironment(QUADSIM_TESTKIT_QUADSIM)) {}
    // Runs the quadsim at `program`.
    explicit Simulation(std::string program) : program_(std::move(program)) {}

    // What --objects takes: module names and object files' paths, in load order.
    Simulation& Objects(std::vector<std::string> objects);
    Simulation& Isolate();
    Simulation& Connect(std::string subject, std::string observer);
    // Any other setting of `quadsim run`, word by word (e.g. "--starts", "2").
    Simulation& Setting(std::string word);

    // Runs once in a directory of its own, reads everything back and removes the directory.
    RunResult Run() const;
    // The program this simulation runs.
    const std::string& Program() const { return program_; }

  private:
    std::string program_;
    std::vector<std::string> words_;
    std::vector<std::string> objectFiles_;  // whose entries decode names from their records
};

}  // namespace quadsim::testkit
