// The few lines a person reads at the end of a run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "body_figures.h"
#include "robot/joint_bank.h"

namespace host::sim {

struct RunSummary {
    uint32_t vectors = 0;
    uint64_t frames = 0;          // played
    uint64_t recordedFrames = 0;  // kept for the trace, at most the effector's record
    uint64_t motionTimeMs = 0;    // robot time of the last played frame
    uint64_t robotTimeMs = 0;     // where the run settled
    std::array<int32_t, JointBank::kJointCount> finalAngles{};  // micro-radians
    bool timeLimitReached = false;
    bool interrupted = false;  // by SIGINT or SIGTERM
    uint64_t timeLimitMs = 0;
    uint32_t expectedVectors = 0;             // a whole motion per start
    std::vector<std::size_t> servosOff;       // joints whose servo was never started
    std::vector<std::size_t> unconfigured;    // joints whose servo parameters were never set
    std::vector<std::size_t> awayFromTarget;  // joints not where they were last commanded
    std::vector<std::string> unregistered;    // services a --connect named that nobody registered
    std::vector<std::string> files;           // written, whole
    std::vector<std::string> unwritten;  // "path (why)": could not be written, not there at all
    std::optional<BodyFigures> body;     // --physics: the body's figures

    bool MotionComplete() const {
        return vectors == expectedVectors && !timeLimitReached && !interrupted &&
               servosOff.empty() && unconfigured.empty() && awayFromTarget.empty() &&
               (!body || (body->offTarget.empty() && body->divergence.empty()));
    }
    std::vector<std::string> crashes;  // isolated objects whose process died, and how
};

void WriteSummary(std::ostream& out, const RunSummary& summary);

}  // namespace host::sim
