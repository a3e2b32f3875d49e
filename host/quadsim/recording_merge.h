// What run.mcap is made from, in time order: the played frames (on a simulated body its rows
// instead), the command vectors as they were played, the capture's lines and the log lines. Each
// source is in time order already, so they are merged as the capture is read back, a line at a
// time, rather than gathered and sorted: nothing of the run is held beyond what its sources are.
// At one time a state comes first, then a vector's command, then capture lines, then log lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "decode/capture_decoder.h"
#include "effector/effector_service.h"
#include "log_lines.h"
#include "physics/body.h"
#include "record_spool.h"

namespace host::sim {

// A recording that is given the capture line by line, as it is decoded.
class Recording {
  public:
    virtual ~Recording() = default;
    // The capture's next line.
    virtual void AddCapture(const decode::DecodedLine& line) = 0;
    // Writes what is left, then the summary.
    virtual void Finish() = 0;
};

class RecordingMerge {
  public:
    // A command vector: its frames, as runs [first, end) of the played frames' positions.
    struct Vector {
        uint32_t index;
        uint64_t firstNs;  // its first frame's time
        std::vector<std::pair<std::size_t, std::size_t>> runs;
    };

    // Where each message goes, handed over in the merged order.
    class Sink {
      public:
        virtual ~Sink() = default;
        // The state of played frame `at` (with no body).
        virtual void State(std::size_t at) = 0;
        virtual void State(const physics::BodyRow& row) = 0;
        virtual void Command(const Vector& vector) = 0;
        virtual void Capture(uint64_t timeNs, const decode::DecodedLine& line) = 0;
        virtual void Log(const LogLine& line) = 0;
    };

    // The sources must outlive the merge.
    RecordingMerge(Sink& sink, PlayedFrames played, LogLineReader& log,
                   Records<physics::BodyRow> body);

    // Hands over what comes before the line, then the line.
    void AddCapture(const decode::DecodedLine& line);
    // Hands over the rest.
    void Finish();

  private:
    // Everything that goes before a capture line at `captureNs`.
    void HandBefore(uint64_t captureNs);

    Sink& sink_;
    PlayedFrames played_;
    LogLineReader& log_;
    Records<physics::BodyRow> body_;
    std::vector<Vector> vectors_;  // by their first frame's time, then by index
    std::size_t nextState_ = 0, nextVector_ = 0;
    uint64_t captureMs_ = 0;  // object and region lines carry no time: they go with the line before
};

}  // namespace host::sim
