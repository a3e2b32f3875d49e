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

// The decoder's names stand beside the record's ids, which the filters use; the bytes stay only
// where they did not decode.
std::string ShownText(const json& decoded) {
    std::string out;
    char separator = '{';
    const auto& fields = decoded.get_ref<const json::object_t&>();
    for (const std::string_view key : {"entry", "fields", "problem", "raw"}) {
        if (const auto found = fields.find(key); found != fields.end()) {
            PutKey(out, separator, key);
            decode::PutJson(out, found->second);
        }
    }
    PutKey(out, separator, "type");
    const auto type = fields.find(std::string_view("type"));
    decode::PutJsonString(out, type != fields.end() && type->second.is_string()
                                   ? std::string_view(type->second.get_ref<const std::string&>())
                                   : std::string_view());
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

// Where the items stop when the page holds only the first part of the run.
void PutKept(std::string& out, std::string_view key, uint64_t kept, uint64_t of,
             std::optional<uint64_t> untilMs) {
    out += '"';
    out += key;
    out += "\":{\"kept\":";
    decode::PutJsonNumber(out, kept);
    out += ",\"of\":";
    decode::PutJsonNumber(out, of);
    if (untilMs) {
        out += ",\"untilMs\":";
        decode::PutJsonNumber(out, *untilMs);
    }
    out += '}';
}

// Written out in blocks of about this size.
constexpr std::size_t kWriteBytes = 1 << 16;

}  // namespace

std::unique_ptr<ViewerPage> ViewerPage::Open(std::string_view page, Sink sink,
                                             std::size_t dataCap) {
    const std::size_t at = page.find(kDataMarker);
    if (at == std::string_view::npos ||
        page.find(kDataMarker, at + kDataMarker.size()) != std::string_view::npos) {
        return nullptr;
    }
    return std::unique_ptr<ViewerPage>(new ViewerPage(
        page.substr(0, at), page.substr(at + kDataMarker.size()), std::move(sink), dataCap));
}

void ViewerPage::PutRun(const ViewerRun& run) {
    sink_(head_);
    text_ = "{\"frames\":";
    PutFrames(run);
    text_ += ",\"jointLocators\":";
    text_ += decode::DumpJson(JointBank::kLocators);
    text_ += ",\"jointNames\":";
    text_ += decode::DumpJson(robot_model::JointNamesJson());
    text_ += ",\"log\":";
    PutLog(run.log);
    text_ += ",\"messages\":[";
}

// A frame's played angles are written only where some joint stood elsewhere than commanded (its
// servo was off, or a simulated body has it), which keeps the page small on the usual run.
void ViewerPage::PutFrames(const ViewerRun& run) {
    text_ += '[';
    for (std::size_t i = 0; i < run.frames.size() && !frames_.cut; ++i) {
        const effector::PlayedFrame frame = run.frames[i];
        const std::size_t start = text_.size();
        text_ += frames_.kept == 0 ? "{" : ",{";
        if (i < run.body.size() && run.body[i].frame == frame.frame) {
            PutBody(text_, run.body[i]);
        }
        text_ += "\"commanded\":";
        decode::PutJsonArray(text_, frame.angles);
        if (i < run.played.size() && run.played[i] != frame.angles) {
            text_ += ",\"played\":";
            decode::PutJsonArray(text_, run.played[i]);
        }
        text_ += ",\"sub\":";
        decode::PutJsonNumber(text_, frame.sub);
        text_ += ",\"t\":";
        decode::PutJsonNumber(text_, frame.timeMs);
        text_ += ",\"vector\":";
        decode::PutJsonNumber(text_, frame.vector);
        text_ += '}';
        if (KeepItem(frames_, start, cap_ - cap_ / 4)) {
            frames_.untilMs = frame.timeMs;
        }
        Flush(false);
    }
    frames_.of = run.frames.size();
    text_ += ']';
}

// Bytes that are not UTF-8 (an object's log text) become U+FFFD instead of failing the page.
void ViewerPage::PutLog(std::istream& log) {
    const std::size_t limit = used_ + cap_ / 10;
    text_ += '[';
    for (std::string line; std::getline(log, line);) {
        if (log_.cut) {
            ++log_.of;
            continue;
        }
        const std::size_t start = text_.size();
        if (log_.kept != 0) {
            text_ += ',';
        }
        decode::PutJsonString(text_, line);
        KeepItem(log_, start, limit);
        Flush(false);
    }
    text_ += ']';
}

void ViewerPage::Add(const decode::DecodedLine& line) {
    const json& record = line.record;
    if (const auto event = record.is_object() ? record.find("event") : record.end();
        event != record.end() && *event == "object") {
        if (!objects_.empty()) {
            objects_ += ',';
        }
        decode::PutJson(objects_, record);
        return;
    }
    if (messages_.cut) {
        ++messages_.of;
        return;
    }
    const std::size_t start = text_.size();
    if (messages_.kept != 0) {
        text_ += ',';
    }
    if (record.is_object()) {
        PutMessage(text_, record, line.decoded);
    } else {
        PutMessage(text_, {{"event", "unreadable"}, {"text", line.text}}, line.decoded);
    }
    if (KeepItem(messages_, start, cap_) && record.is_object()) {
        if (const auto time = record.find("t_ms");
            time != record.end() && time->is_number_unsigned()) {
            messages_.untilMs = time->get<uint64_t>();
        }
    }
    Flush(false);
}

void ViewerPage::Finish(const RunSummary& summary, std::span<const std::string> wholeRunFiles) {
    text_ += "],\"model\":";
    decode::PutJson(text_, robot_model::ModelJson());
    text_ += ",\"objects\":[";
    text_ += objects_;
    text_ += "],\"summary\":";
    text_ += decode::DumpJson(SummaryJson(summary));
    if (frames_.cut || log_.cut || messages_.cut) {
        PutTruncated(wholeRunFiles);
    }
    text_ += '}';
    Flush(true);
    sink_(tail_);
}

bool ViewerPage::KeepItem(Kept& kept, std::size_t start, std::size_t limit) {
    ++kept.of;
    const std::size_t bytes = text_.size() - start;
    if (used_ + bytes > limit) {
        text_.resize(start);
        kept.cut = true;
        return false;
    }
    used_ += bytes;
    ++kept.kept;
    return true;
}

void ViewerPage::PutTruncated(std::span<const std::string> wholeRunFiles) {
    text_ += ",\"truncated\":{\"capBytes\":";
    decode::PutJsonNumber(text_, uint64_t{cap_});
    text_ += ',';
    PutKept(text_, "frames", frames_.kept, frames_.of, frames_.untilMs);
    text_ += ',';
    PutKept(text_, "log", log_.kept, log_.of, std::nullopt);
    text_ += ',';
    PutKept(text_, "messages", messages_.kept, messages_.of, messages_.untilMs);
    text_ += ",\"wholeRunIn\":";
    decode::JsonArrayText files(text_);
    for (const std::string& file : wholeRunFiles) {
        decode::PutJsonString(files.Next(), file);
    }
    files.Close();
    text_ += '}';
}

// Inside a script element "</script" or "<!--" would end or change it; outside strings JSON has
// no '<', and inside them the escape reads back as the same character.
void ViewerPage::Flush(bool all) {
    if (!all && text_.size() < kWriteBytes) {
        return;
    }
    const std::string_view data = text_;
    if (data.find('<') == std::string_view::npos) {
        sink_(data);
        text_.clear();
        return;
    }
    std::string escaped;
    escaped.reserve(data.size());
    for (std::size_t from = 0; from < data.size();) {
        const std::size_t angle = std::min(data.find('<', from), data.size());
        escaped += data.substr(from, angle - from);
        if (angle < data.size()) {
            escaped += "\\u003c";
        }
        from = angle + 1;
    }
    sink_(escaped);
    text_.clear();
}

}  // namespace host::sim
