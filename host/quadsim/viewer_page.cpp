#include "viewer_page.h"

#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "decode/json_text.h"
#include "robot_model/robot_model.h"

namespace host::sim {
namespace {

using nlohmann::json;

constexpr std::string_view kDataMarker = "/*RUN_DATA*/";

// The data is written as text in the form the library's dump gives (keys in sorted order), without
// building the tree: frames and messages are most of it.

void PutKey(std::string& out, char& separator, std::string_view key) {
    out += separator;
    decode::PutJsonString(out, key);
    out += ':';
    separator = ',';
}

// A simulated body's place after a frame: its base's position and orientation (w, x, y, z) and
// each foot's contact force.
void PutBody(std::string& out, const physics::BodyRow& row) {
    out += "\"body\":{\"f\":";
    decode::PutJsonArray(out, row.footForces);
    out += ",\"p\":";
    decode::PutJsonArray(out, row.position);
    out += ",\"q\":";
    decode::PutJsonArray(out, row.orientation);
    out += "},";
}

// A frame's played angles are written only where some joint stood elsewhere than commanded (its
// servo was off, or a simulated body has it), which keeps the page small on the usual run.
void PutFrames(std::string& out, const ViewerRun& run) {
    decode::JsonArrayText frames(out);
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        const effector::PlayedFrame& frame = run.frames[i];
        frames.Next() += '{';
        if (i < run.body.size() && run.body[i].frame == frame.frame) {
            PutBody(out, run.body[i]);
        }
        out += "\"commanded\":";
        decode::PutJsonArray(out, frame.angles);
        if (i < run.played.size() && run.played[i] != frame.angles) {
            out += ",\"played\":";
            decode::PutJsonArray(out, run.played[i]);
        }
        out += ",\"sub\":";
        decode::PutJsonNumber(out, frame.sub);
        out += ",\"t\":";
        decode::PutJsonNumber(out, frame.timeMs);
        out += ",\"vector\":";
        decode::PutJsonNumber(out, frame.vector);
        out += '}';
    }
    frames.Close();
}

// The decoder's names stand beside the record's ids, which the filters use; the bytes stay only
// where they did not decode.
std::string ShownText(const json& decoded) {
    std::string out;
    char separator = '{';
    for (const char* key : {"entry", "fields", "problem", "raw"}) {
        if (decoded.contains(key)) {
            PutKey(out, separator, key);
            decode::PutJson(out, decoded[key]);
        }
    }
    PutKey(out, separator, "type");
    decode::PutJsonString(out, decoded.value("type", ""));
    out += '}';
    return out;
}

// The record's own fields with "decoded" among them in key order.
void PutMessage(std::string& out, const json& record, const json& decoded) {
    const bool keepData = decoded.contains("problem");
    const std::string shown = ShownText(decoded);
    bool placed = false;
    char separator = '{';
    for (const auto& [key, value] : record.get_ref<const json::object_t&>()) {
        if (!placed && key >= "decoded") {
            PutKey(out, separator, "decoded");
            out += shown;
            placed = true;
        }
        if (key == "decoded" || (key == "data" && !keepData)) {
            continue;
        }
        PutKey(out, separator, key);
        decode::PutJson(out, value);
    }
    if (!placed) {
        PutKey(out, separator, "decoded");
        out += shown;
    }
    out += '}';
}

json SummaryJson(const RunSummary& summary) {
    std::ostringstream printed;
    WriteSummary(printed, summary);
    return {{"vectors", summary.vectors},
            {"frames", summary.frames},
            {"robotTimeMs", summary.robotTimeMs},
            {"finalAngles", summary.finalAngles},
            {"motionComplete", summary.MotionComplete()},
            {"text", printed.str()}};
}

}  // namespace

void ViewerCapture::Add(const decode::DecodedLine& line) {
    const json& record = line.record;
    const bool isObject =
        record.is_object() && record.contains("event") && record["event"] == "object";
    std::string& list = isObject ? objects_ : messages_;
    if (!list.empty()) {
        list += ',';
    }
    if (isObject) {
        decode::PutJson(list, record);
    } else if (record.is_object()) {
        PutMessage(list, record, line.decoded);
    } else {
        PutMessage(list, {{"event", "unreadable"}, {"text", line.text}}, line.decoded);
    }
}

std::string ViewerData(const ViewerRun& run) {
    std::string out = "{\"frames\":";
    PutFrames(out, run);
    out += ",\"jointLocators\":";
    out += decode::DumpJson(JointBank::kLocators);
    out += ",\"jointNames\":";
    out += decode::DumpJson(robot_model::JointNamesJson());
    out += ",\"log\":";
    // Bytes that are not UTF-8 (an object's log text) become U+FFFD instead of failing the page.
    decode::JsonArrayText log(out);
    for (std::string line; std::getline(run.log, line);) {
        decode::PutJsonString(log.Next(), line);
    }
    log.Close();
    out += ",\"messages\":";
    run.capture.PutMessages(out);
    out += ",\"model\":";
    decode::PutJson(out, robot_model::ModelJson());
    out += ",\"objects\":";
    run.capture.PutObjects(out);
    out += ",\"summary\":";
    out += decode::DumpJson(SummaryJson(run.summary));
    out += '}';
    return out;
}

bool WriteViewerPage(std::string& out, std::string_view page, std::string_view data) {
    const std::size_t at = page.find(kDataMarker);
    if (at == std::string_view::npos ||
        page.find(kDataMarker, at + kDataMarker.size()) != std::string_view::npos) {
        return false;
    }
    // Inside a script element "</script" or "<!--" would end or change it; outside strings JSON
    // has no '<', and inside them the escape reads back as the same character.
    out.reserve(out.size() + page.size() + data.size());
    out += page.substr(0, at);
    for (std::size_t from = 0; from < data.size();) {
        const std::size_t angle = std::min(data.find('<', from), data.size());
        out += data.substr(from, angle - from);
        if (angle < data.size()) {
            out += "\\u003c";
        }
        from = angle + 1;
    }
    out += page.substr(at + kDataMarker.size());
    return true;
}

}  // namespace host::sim
