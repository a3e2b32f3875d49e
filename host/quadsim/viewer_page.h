// viewer.html: the bundled viewer page with one run's data embedded, so that the file alone opens
// offline in a browser.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <string_view>

#include "decode/capture_decoder.h"
#include "effector/effector_service.h"
#include "physics/body.h"
#include "robot/joint_bank.h"
#include "summary.h"

namespace host::sim {

using JointAngles = std::array<int32_t, JointBank::kJointCount>;  // micro-radians

// The capture's part of the page, gathered line by line.
class ViewerCapture {
  public:
    void Add(const decode::DecodedLine& line);

    // The JSON arrays, appended to `out`: every object line; every other line, each with what it
    // decodes to.
    void PutObjects(std::string& out) const { PutArray(out, objects_); }
    void PutMessages(std::string& out) const { PutArray(out, messages_); }

  private:
    static void PutArray(std::string& out, const std::string& items) {
        out += '[';
        out += items;
        out += ']';
    }

    std::string objects_, messages_;  // items with commas between them
};

struct ViewerRun {
    std::span<const effector::PlayedFrame> frames;  // as commanded, the trace's rows
    std::span<const JointAngles> played;            // where each joint stood after each frame
    const ViewerCapture& capture;                   // capture.jsonl
    std::istream& log;                              // log.txt
    const RunSummary& summary;
    std::span<const physics::BodyRow> body = {};  // --physics: the body after each frame
};

// The page's data as JSON text: frames, objects, messages, summary, log lines and the robot
// model. A capture line that is not a JSON object is kept as a message holding only its text.
std::string ViewerData(const ViewerRun& run);

// `page` with `data` (JSON text) at its one data marker, appended to `out`; false when the page
// has no single marker.
bool WriteViewerPage(std::string& out, std::string_view page, std::string_view data);

// The bundled page, built into the program.
std::string_view ViewerTemplate();

}  // namespace host::sim
