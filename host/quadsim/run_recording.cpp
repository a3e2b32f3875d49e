#include "run_recording.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "decode/capture_decoder.h"
#include "mcap/mcap_writer.h"
#include "robot_model/robot_model.h"

namespace host::sim {
namespace {

using nlohmann::json;
namespace model = host::robot_model;

constexpr uint64_t kNsPerMs = 1000000;

// Times as Foxglove reads them in JSON messages.
json TimeJson(uint64_t ns) {
    return {{"sec", ns / 1000000000}, {"nsec", ns % 1000000000}};
}

json TimeSchema() {
    return {{"type", "object"},
            {"properties", {{"sec", {{"type", "integer"}}}, {"nsec", {{"type", "integer"}}}}}};
}

json ArrayOf(json items) {
    return {{"type", "array"}, {"items", std::move(items)}};
}

json ObjectOf(json properties) {
    return {{"type", "object"}, {"properties", std::move(properties)}};
}

json HeaderSchema() {
    return ObjectOf({{"stamp", TimeSchema()}, {"frame_id", {{"type", "string"}}}});
}

json Vector3Schema(std::initializer_list<const char*> axes) {
    json properties = json::object();
    for (const char* axis : axes) {
        properties[axis] = {{"type", "number"}};
    }
    return ObjectOf(std::move(properties));
}

json JointNames() {
    json names = json::array();
    for (const model::ModelJoint& joint : model::kJoints) {
        names.push_back(joint.name);
    }
    return names;
}

// Messages sent for every frame are written as text rather than built as JSON trees: the same
// bytes the library's dump gives (its key order, its number form) at a fraction of the cost.

// A string as the library dumps it; plain names need no escaping.
void PutString(std::string& out, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '/' || c == '.' || c == '-' || c == ' ';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += decode::DumpJson(text);
    }
}

void PutUnsigned(std::string& out, uint64_t value) {
    char digits[20];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void PutHeader(std::string& out, uint64_t ns, std::string_view frame) {
    out += "{\"frame_id\":";
    PutString(out, frame);
    out += ",\"stamp\":{\"nsec\":";
    PutUnsigned(out, ns % 1000000000);
    out += ",\"sec\":";
    PutUnsigned(out, ns / 1000000000);
    out += "}}";
}

// Numbers as the library prints them, all of a message's dumped at once; handed out in order.
class NumberTexts {
  public:
    explicit NumberTexts(const json& numbers) : text_(decode::DumpJson(numbers)) {}
    std::string_view Next() {
        const std::size_t begin = at_ + 1;  // past '[' or ','
        at_ = text_.find_first_of(",]", begin);
        return std::string_view(text_).substr(begin, at_ - begin);
    }

  private:
    std::string text_;
    std::size_t at_ = 0;
};

std::string JointStateJson(uint64_t ns, std::string_view names,
                           const std::array<double, model::kJointCount>& radians) {
    std::string out = "{\"effort\":[],\"header\":";
    PutHeader(out, ns, "");
    out += ",\"name\":";
    out += names;
    out += ",\"position\":";
    out += decode::DumpJson(radians);
    out += ",\"velocity\":[]}";
    return out;
}

std::string TransformsJson(uint64_t ns, const std::array<double, model::kJointCount>& radians) {
    const auto transforms = model::LinkTransforms(radians);
    json values = json::array();
    values.get_ref<json::array_t&>().reserve(transforms.size() * 7);
    for (const model::LinkTransform& t : transforms) {
        for (const double value : {t.rotation.w, t.rotation.x, t.rotation.y, t.rotation.z,
                                   t.translation.x, t.translation.y, t.translation.z}) {
            values.push_back(value);
        }
    }
    NumberTexts numbers(values);
    std::string out = "{\"transforms\":[";
    for (std::size_t i = 0; i < transforms.size(); ++i) {
        out += i == 0 ? "{\"child_frame_id\":" : ",{\"child_frame_id\":";
        PutString(out, transforms[i].child);
        out += ",\"header\":";
        PutHeader(out, ns, transforms[i].parent);
        out += ",\"transform\":{\"rotation\":{";
        for (const char* axis : {"\"w\":", ",\"x\":", ",\"y\":", ",\"z\":"}) {
            out += axis;
            out += numbers.Next();
        }
        out += "},\"translation\":{";
        for (const char* axis : {"\"x\":", ",\"y\":", ",\"z\":"}) {
            out += axis;
            out += numbers.Next();
        }
        out += "}}}";
    }
    out += "]}";
    return out;
}

// A log line "NAME: text" by its writer; the logger's own lines carry the object's record.
json LogJson(const LogLine& line) {
    const auto [name, message] = SplitLogLine(line.text);
    constexpr int kInfo = 2;
    return {{"timestamp", TimeJson(line.timeMs * kNsPerMs)},
            {"level", kInfo},
            {"message", message},
            {"name", name},
            {"file", ""},
            {"line", 0}};
}

struct Pending {
    uint64_t timeNs;
    uint16_t channel;
    std::string data;
};

}  // namespace

std::string RunRecording(std::span<const effector::PlayedFrame> played, std::istream& capture,
                         std::span<const LogLine> log) {
    mcap::McapWriter writer("");
    auto channel = [&](std::string_view topic, std::string_view schemaName, const json& schema) {
        return writer.AddChannel(
            writer.AddSchema(schemaName, "jsonschema", decode::DumpJson(schema)), topic, "json");
    };
    const json numbers = ArrayOf({{"type", "number"}});
    const uint16_t jointStates = channel("/joint_states", "sensor_msgs/msg/JointState",
                                         ObjectOf({{"header", HeaderSchema()},
                                                   {"name", ArrayOf({{"type", "string"}})},
                                                   {"position", numbers},
                                                   {"velocity", numbers},
                                                   {"effort", numbers}}));
    const uint16_t jointCommands = channel("/joint_commands", "quadsim.JointCommands",
                                           ObjectOf({{"vector", {{"type", "integer"}}},
                                                     {"name", ArrayOf({{"type", "string"}})},
                                                     {"frames", ArrayOf(numbers)}}));
    const json transformSchema =
        ObjectOf({{"header", HeaderSchema()},
                  {"child_frame_id", {{"type", "string"}}},
                  {"transform", ObjectOf({{"translation", Vector3Schema({"x", "y", "z"})},
                                          {"rotation", Vector3Schema({"x", "y", "z", "w"})}})}});
    const uint16_t tf = channel("/tf", "tf2_msgs/msg/TFMessage",
                                ObjectOf({{"transforms", ArrayOf(transformSchema)}}));
    const uint16_t description = channel("/robot_description", "std_msgs/msg/String",
                                         ObjectOf({{"data", {{"type", "string"}}}}));
    const uint16_t messages = channel("/messages", "quadsim.CaptureMessage",
                                      {{"type", "object"}, {"additionalProperties", true}});
    const uint16_t logChannel =
        channel("/log", "foxglove.Log",
                ObjectOf({{"timestamp", TimeSchema()},
                          {"level", {{"type", "integer"}, {"minimum", 0}, {"maximum", 5}}},
                          {"message", {{"type", "string"}}},
                          {"name", {{"type", "string"}}},
                          {"file", {{"type", "string"}}},
                          {"line", {{"type", "integer"}, {"minimum", 0}}}}));

    std::vector<Pending> pending;
    pending.push_back({0, description, decode::DumpJson({{"data", model::Urdf()}})});
    const json names = JointNames();
    const std::string namesText = decode::DumpJson(names);
    std::map<uint32_t, std::pair<uint64_t, json>> vectors;  // index: first frame's time, frames
    for (const effector::PlayedFrame& frame : played) {
        const uint64_t ns = frame.timeMs * kNsPerMs;
        const auto radians = RadiansOf(frame);
        pending.push_back({ns, jointStates, JointStateJson(ns, namesText, radians)});
        pending.push_back({ns, tf, TransformsJson(ns, radians)});
        auto [entry, added] = vectors.try_emplace(frame.vector, ns, json::array());
        entry->second.second.push_back(radians);
    }
    for (const auto& [index, vector] : vectors) {
        pending.push_back(
            {vector.first, jointCommands,
             decode::DumpJson({{"vector", index}, {"name", names}, {"frames", vector.second}})});
    }
    decode::CaptureDecoder decoder;
    uint64_t lastMs = 0;  // object and region lines carry no time: they go with the line before
    for (std::string line; std::getline(capture, line);) {
        const json decoded = decoder.DecodeLine(line);
        if (decoded.contains("t_ms") && decoded["t_ms"].is_number_unsigned()) {
            lastMs = decoded["t_ms"].get<uint64_t>();
        }
        pending.push_back({lastMs * kNsPerMs, messages, decode::DumpJson(decoded)});
    }
    for (const LogLine& line : log) {
        pending.push_back({line.timeMs * kNsPerMs, logChannel, decode::DumpJson(LogJson(line))});
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending& a, const Pending& b) { return a.timeNs < b.timeNs; });
    for (const Pending& message : pending) {
        writer.AddMessage(message.channel, message.timeNs, message.data);
    }
    return writer.Finish();
}

}  // namespace host::sim
