// viewer.html: the bundled viewer page with one run's data embedded, so that the file alone opens
// offline in a browser.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "effector/effector_service.h"
#include "robot/joint_bank.h"
#include "summary.h"

namespace host::sim {

using JointAngles = std::array<int32_t, JointBank::kJointCount>;  // micro-radians

struct ViewerRun {
    std::span<const effector::PlayedFrame> frames;  // as commanded, the trace's rows
    std::span<const JointAngles> played;            // where each joint stood after each frame
    std::istream& capture;                          // capture.jsonl
    std::istream& log;                              // log.txt
    const RunSummary& summary;
};

// The page's data: frames, objects, messages, summary, log lines and the robot model. A capture
// line that is not JSON is kept as a message holding only its text.
nlohmann::json ViewerData(const ViewerRun& run);

// Writes `page` with `data` at its one data marker; false when the page has no single marker.
bool WriteViewerPage(std::ostream& out, std::string_view page, const nlohmann::json& data);

// The bundled page, built into the program.
std::string_view ViewerTemplate();

}  // namespace host::sim
