// run.mcap: the run for Foxglove, PlotJuggler and other MCAP readers, stamped with virtual time in
// nanoseconds. Channels (JSON messages with JSON schemas):
//   /joint_states       sensor_msgs/msg/JointState, each played frame's twelve angles in radians
//   /joint_commands     quadsim.JointCommands, each command vector's frames as the object sent them
//   /tf                 tf2_msgs/msg/TFMessage, every link's transform at each played frame
//   /robot_description  std_msgs/msg/String, the URDF, once at time 0
//   /messages           quadsim.CaptureMessage, every capture line as `quadsim decode --json`
//                       gives it
//   /log                foxglove.Log, the host's and the object's log lines
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "decode/capture_decoder.h"
#include "effector/effector_service.h"
#include "log_lines.h"

namespace host::sim {

// A played frame's angles in radians, as every viewer takes them.
inline std::array<double, JointBank::kJointCount> RadiansOf(const effector::PlayedFrame& frame) {
    std::array<double, JointBank::kJointCount> radians{};
    for (std::size_t j = 0; j < radians.size(); ++j) {
        radians[j] = static_cast<double>(frame.angles[j]) / 1e6;
    }
    return radians;
}

// The /messages channel, gathered line by line: each line's time and its decoded text.
class RecordingCapture {
  public:
    struct Message {
        uint64_t timeNs;
        std::string json;
    };

    void Add(const decode::DecodedLine& line);
    const std::vector<Message>& Messages() const { return messages_; }

  private:
    std::vector<Message> messages_;
    uint64_t lastMs_ = 0;  // object and region lines carry no time: they go with the line before
};

// The whole file; the same inputs give the same bytes.
std::string RunRecording(std::span<const effector::PlayedFrame> played,
                         const RecordingCapture& capture, std::span<const LogLine> log);

}  // namespace host::sim
