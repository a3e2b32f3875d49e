// The few lines a person reads at the end of a run.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "robot/joint_bank.h"

namespace host::sim {

struct RunSummary {
    uint32_t vectors = 0;
    uint64_t frames = 0;
    uint64_t robotTimeMs = 0;
    std::array<int32_t, JointBank::kJointCount> finalAngles{};  // micro-radians
    bool timeLimitReached = false;
    std::vector<std::string> files;
};

void WriteSummary(std::ostream& out, const RunSummary& summary);

}  // namespace host::sim
