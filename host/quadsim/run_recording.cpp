#include "run_recording.h"

#include <algorithm>
#include <bit>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "decode/capture_decoder.h"
#include "decode/json_text.h"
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

// Messages sent for every frame are written as text rather than built as JSON trees: the same
// bytes the library's dump gives (its key order, its number form) at a fraction of the cost.

void PutStamp(std::string& out, uint64_t ns) {
    out += "{\"nsec\":";
    decode::PutJsonNumber(out, ns % 1000000000);
    out += ",\"sec\":";
    decode::PutJsonNumber(out, ns / 1000000000);
    out += '}';
}

void PutHeader(std::string& out, uint64_t ns, std::string_view frame) {
    out += "{\"frame_id\":";
    decode::PutJsonString(out, frame);
    out += ",\"stamp\":";
    PutStamp(out, ns);
    out += '}';
}

// `positions`: the frame's radians as a JSON array; `velocities` and `efforts` likewise, "[]"
// when there are none.
std::string JointStateJson(uint64_t ns, std::string_view names, std::string_view positions,
                           std::string_view velocities = "[]", std::string_view efforts = "[]") {
    std::string out = "{\"effort\":";
    out += efforts;
    out += ",\"header\":";
    PutHeader(out, ns, "");
    out += ",\"name\":";
    out += names;
    out += ",\"position\":";
    out += positions;
    out += ",\"velocity\":";
    out += velocities;
    out += '}';
    return out;
}

// An object of numbers under one-letter keys, given in the library's (sorted) order.
void PutAxes(std::string& out, std::string_view axes, std::initializer_list<double> values) {
    char key[] = "{\"?\":";
    const double* value = values.begin();
    for (const char axis : axes) {
        key[2] = axis;
        out.append(key, sizeof key - 1);
        decode::PutJsonNumber(out, *value++);
        key[0] = ',';
    }
    out += '}';
}

// The /tf messages. A link's names are the same in every frame, and its translation in most (it
// is the joint's offset in its parent): their text is made once, and again only where a
// translation changes.
class TransformTexts {
  public:
    TransformTexts() {
        const auto transforms = model::LinkTransforms(std::array<double, model::kJointCount>{});
        for (std::size_t i = 0; i < transforms.size(); ++i) {
            std::string& head = links_[i].head;
            head = i == 0 ? "{\"child_frame_id\":" : ",{\"child_frame_id\":";
            decode::PutJsonString(head, transforms[i].child);
            head += ",\"header\":{\"frame_id\":";
            decode::PutJsonString(head, transforms[i].parent);
            head += ",\"stamp\":";
        }
    }

    // `base`: odom → base_link ahead of the legs, for a simulated body.
    void Put(std::string& out, uint64_t ns, const std::array<double, model::kJointCount>& radians,
             const model::LinkTransform* base = nullptr) {
        const auto transforms = model::LinkTransforms(radians);
        std::string stamp;
        PutStamp(stamp, ns);
        stamp += "},\"transform\":{\"rotation\":";
        out += "{\"transforms\":[";
        if (base != nullptr) {
            const model::Quaternion& r = base->rotation;
            const model::Vector3& p = base->translation;
            out += "{\"child_frame_id\":";
            decode::PutJsonString(out, base->child);
            out += ",\"header\":{\"frame_id\":";
            decode::PutJsonString(out, base->parent);
            out += ",\"stamp\":";
            out += stamp;
            PutAxes(out, "wxyz", {r.w, r.x, r.y, r.z});
            out += ",\"translation\":";
            PutAxes(out, "xyz", {p.x, p.y, p.z});
            out += "}},";
        }
        for (std::size_t i = 0; i < transforms.size(); ++i) {
            const model::LinkTransform& t = transforms[i];
            Link& link = links_[i];
            out += link.head;
            out += stamp;
            PutAxes(out, "wxyz", {t.rotation.w, t.rotation.x, t.rotation.y, t.rotation.z});
            out += link.TranslationText(t.translation);
        }
        out += "]}";
    }

  private:
    struct Link {
        std::string head;
        std::array<uint64_t, 3> translationBits{};  // of the translation `translation` shows
        std::string translation;

        // The bits decide: 0.0 and -0.0 print differently.
        const std::string& TranslationText(const model::Vector3& v) {
            const std::array<uint64_t, 3> bits = {std::bit_cast<uint64_t>(v.x),
                                                  std::bit_cast<uint64_t>(v.y),
                                                  std::bit_cast<uint64_t>(v.z)};
            if (translation.empty() || bits != translationBits) {
                translation = ",\"translation\":";
                PutAxes(translation, "xyz", {v.x, v.y, v.z});
                translation += "}}";
                translationBits = bits;
            }
            return translation;
        }
    };

    std::array<Link, model::kJointCount> links_;
};

// A command vector's frames as the object sent them, in radians.
struct VectorFrames {
    uint64_t firstNs;
    std::string frames;  // "[...],[...]"
};

std::string JointCommandsJson(uint32_t index, std::string_view names, const VectorFrames& vector) {
    std::string out = "{\"frames\":[";
    out += vector.frames;
    out += "],\"name\":";
    out += names;
    out += ",\"vector\":";
    decode::PutJsonNumber(out, index);
    out += '}';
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

// A message in time order. A frame's transforms, most of the file, are written only when their
// turn comes, straight into the recording.
struct Pending {
    uint64_t timeNs;
    uint16_t channel;
    std::string data;
    const effector::PlayedFrame* transformsOf = nullptr;
    const physics::BodyRow* bodyTransformsOf = nullptr;
};

}  // namespace

void RecordingCapture::Add(const decode::DecodedLine& line) {
    const json& decoded = line.decoded;
    if (decoded.contains("t_ms") && decoded["t_ms"].is_number_unsigned()) {
        lastMs_ = decoded["t_ms"].get<uint64_t>();
    }
    std::string text;
    decode::PutJson(text, decoded);
    messages_.push_back({lastMs_ * kNsPerMs, std::move(text)});
}

std::string RunRecording(std::span<const effector::PlayedFrame> played,
                         const RecordingCapture& capture, std::span<const LogLine> log,
                         std::span<const physics::BodyRow> body) {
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
    const std::string names = decode::DumpJson(model::JointNamesJson());
    std::map<uint32_t, VectorFrames> vectors;  // by index
    TransformTexts transforms;
    for (const effector::PlayedFrame& frame : played) {
        const uint64_t ns = frame.timeMs * kNsPerMs;
        const auto radians = RadiansOf(frame);
        std::string positions;  // the same numbers in the joint state and the command
        decode::PutJsonArray(positions, radians);
        if (body.empty()) {
            pending.push_back({ns, jointStates, JointStateJson(ns, names, positions)});
            pending.push_back({ns, tf, {}, &frame});
        }
        auto [entry, added] = vectors.try_emplace(frame.vector, VectorFrames{ns, {}});
        if (!added) {
            entry->second.frames += ',';
        }
        entry->second.frames += positions;
    }
    for (const physics::BodyRow& row : body) {
        const uint64_t ns = row.timeMs * kNsPerMs;
        std::string positions, velocities, efforts;
        decode::PutJsonArray(positions, RadiansOf(row));
        decode::PutJsonArray(velocities, row.velocities);
        decode::PutJsonArray(efforts, row.torques);
        pending.push_back(
            {ns, jointStates, JointStateJson(ns, names, positions, velocities, efforts)});
        pending.push_back({ns, tf, {}, nullptr, &row});
    }
    for (const auto& [index, vector] : vectors) {
        pending.push_back({vector.firstNs, jointCommands, JointCommandsJson(index, names, vector)});
    }
    for (const RecordingCapture::Message& message : capture.Messages()) {
        pending.push_back({message.timeNs, messages, message.json});
    }
    for (const LogLine& line : log) {
        pending.push_back({line.timeMs * kNsPerMs, logChannel, decode::DumpJson(LogJson(line))});
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending& a, const Pending& b) { return a.timeNs < b.timeNs; });
    for (const Pending& message : pending) {
        if (message.transformsOf != nullptr) {
            writer.AddMessage(message.channel, message.timeNs, [&](std::string& out) {
                transforms.Put(out, message.timeNs, RadiansOf(*message.transformsOf));
            });
        } else if (message.bodyTransformsOf != nullptr) {
            writer.AddMessage(message.channel, message.timeNs, [&](std::string& out) {
                const model::LinkTransform base = BaseOf(*message.bodyTransformsOf);
                transforms.Put(out, message.timeNs, RadiansOf(*message.bodyTransformsOf), &base);
            });
        } else {
            writer.AddMessage(message.channel, message.timeNs, message.data);
        }
    }
    return writer.Finish();
}

}  // namespace host::sim
