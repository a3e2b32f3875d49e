#include "recording_merge.h"

#include <algorithm>
#include <map>

namespace host::sim {
namespace {

constexpr uint64_t kNsPerMs = 1000000;
// Later than any message (a source with nothing left is at UINT64_MAX).
constexpr uint64_t kAfterAll = UINT64_MAX - 1;

}  // namespace

RecordingMerge::RecordingMerge(Sink& sink, PlayedFrames played, LogLineReader& log,
                               Records<physics::BodyRow> body)
    : sink_(sink), played_(played), log_(log), body_(body) {
    std::map<uint32_t, std::size_t> byIndex;  // where each vector is in `vectors_`
    for (std::size_t at = 0; at < played.size(); ++at) {
        const effector::PlayedFrame frame = played[at];
        const auto [found, added] = byIndex.try_emplace(frame.vector, vectors_.size());
        if (added) {
            vectors_.push_back({frame.vector, frame.timeMs * kNsPerMs, {}});
        }
        auto& runs = vectors_[found->second].runs;
        if (!runs.empty() && runs.back().second == at) {
            runs.back().second = at + 1;
        } else {
            runs.emplace_back(at, at + 1);
        }
    }
    std::stable_sort(vectors_.begin(), vectors_.end(), [](const Vector& a, const Vector& b) {
        return a.firstNs != b.firstNs ? a.firstNs < b.firstNs : a.index < b.index;
    });
}

void RecordingMerge::AddCapture(const decode::DecodedLine& line) {
    const nlohmann::json& decoded = line.decoded;
    if (decoded.contains("t_ms") && decoded["t_ms"].is_number_unsigned()) {
        captureMs_ = decoded["t_ms"].get<uint64_t>();
    }
    HandBefore(captureMs_ * kNsPerMs);
    sink_.Capture(captureMs_ * kNsPerMs, line);
}

void RecordingMerge::Finish() {
    HandBefore(kAfterAll);
}

void RecordingMerge::HandBefore(uint64_t captureNs) {
    const std::size_t states = body_.empty() ? played_.size() : body_.size();
    for (;;) {
        // The next of each source, UINT64_MAX when it has no more; at one time the earlier
        // source in this order goes first.
        const uint64_t stateNs = nextState_ == states
                                     ? UINT64_MAX
                                     : kNsPerMs * (body_.empty() ? played_[nextState_].timeMs
                                                                 : body_[nextState_].timeMs);
        const uint64_t commandNs =
            nextVector_ == vectors_.size() ? UINT64_MAX : vectors_[nextVector_].firstNs;
        const uint64_t logNs = log_.More() ? log_.NextTimeMs() * kNsPerMs : UINT64_MAX;
        // A capture line goes after the states and commands of its time, before its log lines.
        if (stateNs <= std::min(commandNs, logNs) && stateNs <= captureNs) {
            if (body_.empty()) {
                sink_.State(nextState_);
            } else {
                sink_.State(body_[nextState_]);
            }
            ++nextState_;
        } else if (commandNs <= logNs && commandNs <= captureNs) {
            sink_.Command(vectors_[nextVector_++]);
        } else if (logNs < captureNs) {
            sink_.Log(log_.Next());
            log_.Advance();
        } else {
            return;
        }
    }
}

}  // namespace host::sim
