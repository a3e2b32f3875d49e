// A small loadable object for testing the runtime and the host kernel: its Do operations return
// statuses a test chooses, it echoes and forwards messages, and its static construction is logged.
#pragma once

#include <string>
#include <vector>

#include "runtime/kernel_gate_table.h"
#include "runtime/vstatus.h"

namespace test_program {

const ObjectModule& Module();

// What the object did, in order ("construct A", "DoInit", ...).
std::vector<std::string>& Journal();

// Statuses DoInit, DoStart, DoStop and DoDestroy return.
struct Statuses {
    VStatus init = 0, start = 0, stop = 0, destroy = 0;
};
Statuses& NextStatuses();

// Selector 4 answers every message with its own bytes; selector 5 forwards its message to the
// object and selector named in its first two words with SendForReply, waits, and keeps the answer
// (see LastAnswer); selector 6 returns without ExitFromEntry and without replying.
inline constexpr int32_t kEchoSelector = 4;
inline constexpr int32_t kForwardSelector = 5;
inline constexpr int32_t kSilentSelector = 6;
std::vector<unsigned char>& LastAnswer();
int32_t& LastWaitStatus();

}  // namespace test_program
