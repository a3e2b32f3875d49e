#include "viewer_page.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "decode/capture_decoder.h"
#include "robot_model/robot_model.h"

namespace host::sim {
namespace {

constexpr std::string_view kDataMarker = "/*RUN_DATA*/";

// A frame's played angles are written only where some joint stood elsewhere than commanded (its
// servo was off), which keeps the page small on the usual run.
nlohmann::json FrameData(const ViewerRun& run) {
    nlohmann::json frames = nlohmann::json::array();
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        const effector::PlayedFrame& frame = run.frames[i];
        nlohmann::json entry = {{"t", frame.timeMs},
                                {"vector", frame.vector},
                                {"sub", frame.sub},
                                {"commanded", frame.angles}};
        if (i < run.played.size() && run.played[i] != frame.angles) {
            entry["played"] = run.played[i];
        }
        frames.push_back(std::move(entry));
    }
    return frames;
}

}  // namespace

nlohmann::json ViewerData(const ViewerRun& run) {
    nlohmann::json objects = nlohmann::json::array();
    nlohmann::json messages = nlohmann::json::array();
    decode::CaptureDecoder decoder;
    std::string line;
    while (std::getline(run.capture, line)) {
        nlohmann::json decoded = decoder.DecodeLine(line);
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            record = {{"event", "unreadable"}, {"text", line}};
        } else if (record.value("event", "") == "object") {
            objects.push_back(std::move(record));
            continue;
        }
        // The decoder's names stand beside the record's ids, which the filters use; the bytes
        // stay only where they did not decode.
        nlohmann::json shown = {{"type", decoded.value("type", "")}};
        for (const char* key : {"entry", "fields", "problem", "raw"}) {
            if (decoded.contains(key)) {
                shown[key] = std::move(decoded[key]);
            }
        }
        if (!shown.contains("problem")) {
            record.erase("data");
        }
        record["decoded"] = std::move(shown);
        messages.push_back(std::move(record));
    }
    nlohmann::json log = nlohmann::json::array();
    while (std::getline(run.log, line)) {
        log.push_back(line);
    }
    nlohmann::json names = nlohmann::json::array();
    for (const robot_model::ModelJoint& joint : robot_model::kJoints) {
        names.push_back(joint.name);
    }
    const RunSummary& summary = run.summary;
    std::ostringstream printed;
    WriteSummary(printed, summary);
    return {{"jointNames", names},
            {"jointLocators", JointBank::kLocators},
            {"model", robot_model::ModelJson()},
            {"frames", FrameData(run)},
            {"objects", objects},
            {"messages", messages},
            {"summary",
             {{"vectors", summary.vectors},
              {"frames", summary.frames},
              {"robotTimeMs", summary.robotTimeMs},
              {"finalAngles", summary.finalAngles},
              {"motionComplete", summary.MotionComplete()},
              {"text", printed.str()}}},
            {"log", log}};
}

bool WriteViewerPage(std::ostream& out, std::string_view page, const nlohmann::json& data) {
    const std::size_t at = page.find(kDataMarker);
    if (at == std::string_view::npos ||
        page.find(kDataMarker, at + kDataMarker.size()) != std::string_view::npos) {
        return false;
    }
    // Bytes that are not UTF-8 (an object's log text) become U+FFFD instead of failing the page.
    std::string text = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Inside a script element "</script" or "<!--" would end or change it; outside strings JSON
    // has no '<', and inside them the escape reads back as the same character.
    out << page.substr(0, at);
    const std::string_view json = text;
    for (std::size_t from = 0; from < json.size();) {
        const std::size_t angle = std::min(json.find('<', from), json.size());
        out << json.substr(from, angle - from);
        if (angle < json.size()) {
            out << "\\u003c";
        }
        from = angle + 1;
    }
    out << page.substr(at + kDataMarker.size());
    return static_cast<bool>(out);
}

}  // namespace host::sim
