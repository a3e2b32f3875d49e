// The test kit: boots the kernel and the system objects inside the test's own process, loads the
// test's objects (built-in modules by name, object files by path), connects them, and runs the
// motion whole or steps it message by message; then reads back the trace, the capture and its
// decoded lines, the log and the files the objects wrote into the sandbox.
//
// The whole run, as `quadsim run` makes it:
//
//   const quadsim::testkit::RunResult run = quadsim::testkit::Simulation()
//       .Objects({"StanceDrill", "build/Probe.so"})
//       .Isolate()
//       .Connect("StanceDrill.Move.VCommandVectorData.S", "Probe.Commands.VCommandVectorData.O")
//       .Run();
//   EXPECT_EQ(run.exitStatus, 0) << run.err;
//
// Step by step, the test driving the lifecycle and the virtual clock:
//
//   quadsim::testkit::Session session = simulation.Boot();
//   ASSERT_TRUE(session.Booted()) << session.Refusal();
//   session.Init();
//   session.MakeConnections();
//   while (auto delivered = session.Step()) { /* delivered->line: the message, decoded */ }
//   session.AdvanceClock();  // the next timer fires
//   const quadsim::testkit::RunResult result = session.Finish();
//
// Everything runs in a fresh temporary directory of its own, removed again when the run or the
// session ends. Isolated objects run in child processes forked from the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quadsim::testkit {

struct RunResult {
    int exitStatus = -1;  // quadsim's: 0 motion complete, 1 failed, 2 bad settings, 3 incomplete
    std::string out;      // what quadsim writes to standard output (the summary)
    std::string err;      // what it writes to standard error
    std::string trace;    // trace.csv
    std::string capture;  // capture.jsonl
    // The capture as `quadsim decode` shows it, one line per line; object files' entries named.
    std::vector<std::string> decoded;
    std::string log;                             // log.txt
    std::map<std::string, std::string> sandbox;  // the sandbox's files by name

    // The trace's rows of played frames (its header not counted).
    std::size_t Frames() const;
    // The command vectors whose frames the trace shows (a vector's first frame each).
    std::size_t Vectors() const;
    bool LogHas(std::string_view text) const { return log.find(text) != std::string::npos; }
    // The decoded lines that hold `text`.
    std::vector<std::string> DecodedWith(std::string_view text) const;
};

// One message as a step delivered it. A reply reaches a built-in requester as its own delivery
// and is named by the reply's line. Seq 0 and no line: an answer the kernel gives in place of a
// reply that can never come, or a message taken from behind an object busy in an entry.
struct Delivered {
    uint64_t seq = 0;     // its number in the capture
    uint64_t timeMs = 0;  // virtual time when it was sent
    std::string line;     // its capture line decoded, as `quadsim decode` shows it
};

class Session;

// The settings of a run: what `quadsim run` takes on its command line.
class Simulation {
  public:
    // What --objects takes: module names and object files' paths, in load order.
    Simulation& Objects(std::vector<std::string> objects);
    Simulation& Isolate();
    Simulation& Connect(std::string subject, std::string observer);
    // Any other setting of `quadsim run`, word by word (e.g. "--starts", "2").
    Simulation& Setting(std::string word);

    // Runs once, the whole motion, in a directory of its own; reads everything back and removes
    // the directory.
    RunResult Run() const;
    // Boots the kernel and the system objects and loads the objects, to be driven step by step.
    Session Boot() const;

  private:
    std::vector<std::string> words_;
    std::vector<std::string> objectFiles_;  // whose entries decode names from their records
};

// A booted host with its objects loaded, nothing delivered yet. Lifecycle events and connections
// queue their messages; Step and AdvanceClock deliver them; Finish ends the session.
class Session {
  public:
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    // False when the settings or an object were refused; Refusal() then says why in one line.
    bool Booted() const;
    const std::string& Refusal() const;

    // Sends the lifecycle event to every object, in load order; each handles it at once, and
    // what it sends meanwhile stays pending for Step. False when an object refused it.
    bool Init();
    bool Start();  // also tells the effector that a motion of the drill's length starts
    bool Stop();
    bool Destroy();
    // Asks the service manager for the connections of Connect() (the requests are queued).
    void MakeConnections();

    // Delivers exactly the oldest pending message; nothing when none is pending.
    std::optional<Delivered> Step();
    // Moves virtual time to the next timer and fires it, without delivering what it queued;
    // the time it fired at, or nothing when no timer is left.
    std::optional<uint64_t> AdvanceClock();
    // Delivers and advances the clock until nothing is pending and no frame is queued, or
    // the time limit of one cycle has passed; true when it settled.
    bool Settle();

    uint64_t NowMs() const;
    bool HasPending() const;
    // Nothing pending and no frame queued: what Settle waits for.
    bool Idle() const;
    std::size_t FramesPlayed() const;
    // The capture so far, decoded, one line per line.
    std::vector<std::string> Decoded() const;
    // The log so far.
    std::string Log() const;

    // Unloads the objects and gives what the session wrote: exit status 0, or 1 when an
    // isolated object's process died; `out` and `err` stay empty. The session is over.
    RunResult Finish();

  private:
    friend class Simulation;
    struct Host;
    explicit Session(std::unique_ptr<Host> host);
    std::unique_ptr<Host> host_;
};

}  // namespace quadsim::testkit
