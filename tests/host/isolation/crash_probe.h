// CrashProbe: a small loaded object that fails on purpose, for the containment tests. It
// observes command vectors like any observer (and has a subject of its own that other observers
// can connect to) and, as its plan says, writes through a null pointer, aborts, exits, or stops
// answering: in its prologue, in its initialise event (inside the kernel's Call) or at its n-th
// command vector; or, at that vector, fills the kernel's delivery queue with messages to itself
// just before it reports ready, so that its ready report is refused for want of room.
#pragma once

#include <cstdint>

#include "runtime/kernel_gate_table.h"

namespace crash_probe {

enum class Fault { None, NullWrite, Abort, Exit, Hang, Flood };
enum class Where { Prologue, Init, Vector };

struct Plan {
    Fault fault = Fault::None;
    Where where = Where::Prologue;
    uint32_t vector = 0;  // for Where::Vector: the vector number (from 0) that fails
};

// Read by the child when it runs: set it before the run forks the probe's process.
Plan& CurrentPlan();

inline constexpr const char* kServiceName = "CrashProbe.Commands.VCommandVectorData.O";
// A subject that never notifies, connected only where a test names it.
inline constexpr const char* kSubjectName = "CrashProbe.Beacon.Probe.S";

const ObjectModule& CrashProbeModule();

}  // namespace crash_probe
