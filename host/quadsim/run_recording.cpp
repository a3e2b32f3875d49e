#include "run_recording.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string>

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
    // Splits into whole seconds and the remainder: 1500 ms arrives as 1500000000 ns and gives sec
    // 1, nsec 500000000.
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

// Only the set of axis names matters here: the JSON object sorts its keys, so the order of the
// arguments does not reach the schema text.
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
    // "nsec" goes before "sec" because the library sorts keys; the same order rule holds for each
    // hand-written object below.
    out += "{\"nsec\":";
    decode::PutJsonNumber(out, ns % 1000000000);
    out += ",\"sec\":";
    decode::PutJsonNumber(out, ns / 1000000000);
    out += '}';
}

// `pieces` appended to `out` at once: room made for them all, each copied in. Appended one by
// one, each append's own checks cost about as much as its copy of a short piece.
void AppendPieces(std::string& out, std::span<const std::string_view> pieces) {
    std::size_t length = 0;
    for (const std::string_view piece : pieces) {
        length += piece.size();
    }
    const std::size_t start = out.size();
    out.resize(start + length);
    char* at = out.data() + start;
    for (const std::string_view piece : pieces) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
}

void AppendPieces(std::string& out, std::initializer_list<std::string_view> pieces) {
    AppendPieces(out, std::span(pieces.begin(), pieces.size()));
}

// An object of numbers under one-letter keys, given in the library's (sorted) order; through
// `memo` when given. Made in a buffer and appended whole (a rotation is made for most frames).
void PutAxes(std::string& out, std::string_view axes, std::initializer_list<double> values,
             decode::JsonNumberMemo* memo = nullptr) {
    constexpr std::size_t kMostAxes = 4;
    char text[kMostAxes * (5 + decode::kJsonNumberRoom) + 1];
    char* at = text;
    char key[] = "{\"?\":";
    const double* value = values.begin();
    for (const char axis : axes.substr(0, kMostAxes)) {
        key[2] = axis;
        at = std::copy_n(key, sizeof key - 1, at);
        at = memo != nullptr ? memo->Write(at, *value++) : decode::WriteJsonNumber(at, *value++);
        key[0] = ',';
    }
    *at++ = '}';
    out.append(text, static_cast<std::size_t>(at - text));
}

// An angle's micro-radians as a JSON array of radians.
void PutRadians(std::string& out, std::span<const int32_t, model::kJointCount> micros) {
    decode::JsonArrayText array(out);
    for (const int32_t angle : micros) {
        decode::PutJsonMicros(array.Next(), angle);
    }
    array.Close();
}

// The /tf messages. A link's names and translation (its joint's place in the parent) are the same
// in every frame, and its rotation changes only with its joint's angle: the names' and the
// translation's text is made once, the rotation's again only when the angle changed, and then
// from the texts of recent rotations' numbers (the legs often stand at the same angles).
class TransformTexts {
  public:
    TransformTexts() {
        for (std::size_t j = 0; j < links_.size(); ++j) {
            const model::LinkTransform t = model::LinkTransformOf(j, 0);
            Link& link = links_[j];
            link.head = j == 0 ? "{\"child_frame_id\":" : ",{\"child_frame_id\":";
            decode::PutJsonString(link.head, t.child);
            link.head += ",\"header\":{\"frame_id\":";
            decode::PutJsonString(link.head, t.parent);
            link.head += ",\"stamp\":";
            PutTranslation(link.translation, t.translation);
        }
    }

    // `base`: odom → base_link ahead of the legs, for a simulated body.
    void Put(std::string& out, uint64_t ns, const std::array<double, model::kJointCount>& radians,
             const model::LinkTransform* base = nullptr) {
        stamp_.clear();
        PutStamp(stamp_, ns);
        stamp_ += "},\"transform\":{\"rotation\":";
        out += "{\"transforms\":[";
        if (base != nullptr) {
            out += "{\"child_frame_id\":";
            decode::PutJsonString(out, base->child);
            out += ",\"header\":{\"frame_id\":";
            decode::PutJsonString(out, base->parent);
            out += ",\"stamp\":";
            out += stamp_;
            PutRotation(out, base->rotation);
            PutTranslation(out, base->translation);
            out += ',';
        }
        std::array<std::string_view, 4 * model::kJointCount + 1> pieces;
        for (std::size_t j = 0; j < links_.size(); ++j) {
            Link& link = links_[j];
            pieces[4 * j] = link.head;
            pieces[4 * j + 1] = stamp_;
            pieces[4 * j + 2] = link.RotationText(j, radians[j], numbers_);
            pieces[4 * j + 3] = link.translation;
        }
        pieces.back() = "]}";
        AppendPieces(out, pieces);
    }

  private:
    static void PutRotation(std::string& out, const model::Quaternion& r,
                            decode::JsonNumberMemo* memo = nullptr) {
        PutAxes(out, "wxyz", {r.w, r.x, r.y, r.z}, memo);
    }
    // With the ends of the transform and of its entry.
    static void PutTranslation(std::string& out, const model::Vector3& p) {
        out += ",\"translation\":";
        PutAxes(out, "xyz", {p.x, p.y, p.z});
        out += "}}";
    }

    struct Link {
        std::string head;
        std::string translation;
        uint64_t angleBits = 0;  // of the angle `rotation` is for
        std::string rotation;

        // The bits decide: 0.0 and -0.0 are different angles to the sine.
        const std::string& RotationText(std::size_t joint, double radians,
                                        decode::JsonNumberMemo& numbers) {
            const auto bits = std::bit_cast<uint64_t>(radians);
            if (rotation.empty() || bits != angleBits) {
                rotation.clear();
                PutRotation(rotation, model::LinkTransformOf(joint, radians).rotation, &numbers);
                angleBits = bits;
            }
            return rotation;
        }
    };

    std::array<Link, model::kJointCount> links_;
    decode::JsonNumberMemo numbers_;
    std::string stamp_;
};

// A log line "NAME: text" by its writer; the logger's own lines carry the object's record.
json LogJson(const LogLine& line) {
    // Both parts are views into line.text, valid while `line` lives; the JSON built below copies
    // them. "quadsim: ready" gives the name "quadsim" and the message "ready".
    const auto [name, message] = SplitLogLine(line.text);
    constexpr int kInfo = 2;
    return {{"timestamp", TimeJson(line.timeMs * kNsPerMs)},
            {"level", kInfo},
            {"message", message},
            {"name", name},
            {"file", ""},
            {"line", 0}};
}

// Written as the merge hands the messages over.
class JsonRecording final : public Recording, private RecordingMerge::Sink {
  public:
    JsonRecording(mcap::Output out, PlayedFrames played, LogLineReader& log,
                  Records<physics::BodyRow> body)
        : writer_(std::move(out), ""),
          jointStates_(Channel("/joint_states", "sensor_msgs/msg/JointState",
                               ObjectOf({{"header", HeaderSchema()},
                                         {"name", ArrayOf({{"type", "string"}})},
                                         {"position", Numbers()},
                                         {"velocity", Numbers()},
                                         {"effort", Numbers()}}))),
          jointCommands_(Channel("/joint_commands", "quadsim.JointCommands",
                                 ObjectOf({{"vector", {{"type", "integer"}}},
                                           {"name", ArrayOf({{"type", "string"}})},
                                           {"frames", ArrayOf(Numbers())}}))),
          tf_(Channel(
              "/tf", "tf2_msgs/msg/TFMessage",
              ObjectOf(
                  {{"transforms",
                    ArrayOf(ObjectOf(
                        {{"header", HeaderSchema()},
                         {"child_frame_id", {{"type", "string"}}},
                         {"transform",
                          ObjectOf({{"translation", Vector3Schema({"x", "y", "z"})},
                                    {"rotation", Vector3Schema({"x", "y", "z", "w"})}})}}))}}))),
          description_(Channel("/robot_description", "std_msgs/msg/String",
                               ObjectOf({{"data", {{"type", "string"}}}}))),
          messages_(Channel("/messages", "quadsim.CaptureMessage",
                            {{"type", "object"}, {"additionalProperties", true}})),
          log_(Channel("/log", "foxglove.Log",
                       ObjectOf({{"timestamp", TimeSchema()},
                                 {"level", {{"type", "integer"}, {"minimum", 0}, {"maximum", 5}}},
                                 {"message", {{"type", "string"}}},
                                 {"name", {{"type", "string"}}},
                                 {"file", {{"type", "string"}}},
                                 {"line", {{"type", "integer"}, {"minimum", 0}}}}))),
          played_(played),
          bodyRun_(!body.empty()),
          merge_(*this, played, log, body) {
        writer_.AddMessage(description_, 0, decode::DumpJson({{"data", model::Urdf()}}));
    }

    void AddCapture(const decode::DecodedLine& line) override { merge_.AddCapture(line); }

    void Finish() override {
        merge_.Finish();
        writer_.Finish();
    }

  private:
    static json Numbers() { return ArrayOf({{"type", "number"}}); }

    uint16_t Channel(std::string_view topic, std::string_view schemaName, const json& schema) {
        return writer_.AddChannel(
            writer_.AddSchema(schemaName, "jsonschema", decode::DumpJson(schema)), topic, "json");
    }

    void State(std::size_t at) override {
        const uint64_t ns = played_[at].timeMs * kNsPerMs;
        // Kept unless the vector's command, written already, made them.
        const std::string positions = TakePositions(at, true);
        statesWritten_ = at + 1;
        writer_.AddMessage(jointStates_, ns,
                           [&](std::string& out) { PutJointState(out, ns, positions); });
        const auto radians = RadiansOf(played_[at]);
        writer_.AddMessage(tf_, ns, [&](std::string& out) { transforms_.Put(out, ns, radians); });
    }

    void State(const physics::BodyRow& row) override {
        const uint64_t ns = row.timeMs * kNsPerMs;
        std::string positions, velocities, efforts;
        PutRadians(positions, row.angles);
        decode::PutJsonArray(velocities, row.velocities);
        decode::PutJsonArray(efforts, row.torques);
        writer_.AddMessage(jointStates_, ns, [&](std::string& out) {
            PutJointState(out, ns, positions, velocities, efforts);
        });
        const model::LinkTransform base = BaseOf(row);
        const auto radians = RadiansOf(row);
        writer_.AddMessage(tf_, ns,
                           [&](std::string& out) { transforms_.Put(out, ns, radians, &base); });
    }

    // A vector's frames as the object sent them, in radians.
    void Command(const RecordingMerge::Vector& vector) override {
        writer_.AddMessage(jointCommands_, vector.firstNs, [&](std::string& out) {
            out += "{\"frames\":[";
            bool first = true;
            for (const auto& [from, to] : vector.runs) {
                for (std::size_t at = from; at < to; ++at) {
                    if (!first) {
                        out += ',';
                    }
                    first = false;
                    // The state still to come when it is later in the played frames.
                    out += TakePositions(at, !bodyRun_ && at >= statesWritten_);
                }
            }
            out += "],\"name\":";
            out += names_;
            out += ",\"vector\":";
            decode::PutJsonNumber(out, vector.index);
            out += '}';
        });
    }

    void Capture(uint64_t timeNs, const decode::DecodedLine& line) override {
        writer_.AddMessage(messages_, timeNs,
                           [&](std::string& out) { decode::PutJson(out, line.decoded); });
    }

    void Log(const LogLine& line) override {
        writer_.AddMessage(log_, line.timeMs * kNsPerMs, decode::DumpJson(LogJson(line)));
    }

    // `positions`: the radians as a JSON array; `velocities` and `efforts` likewise, "[]" when
    // there are none.
    void PutJointState(std::string& out, uint64_t ns, std::string_view positions,
                       std::string_view velocities = "[]", std::string_view efforts = "[]") {
        stamp_.clear();
        PutStamp(stamp_, ns);
        AppendPieces(out, {"{\"effort\":", efforts, ",\"header\":{\"frame_id\":\"\",\"stamp\":",
                           stamp_, "},\"name\":", names_, ",\"position\":", positions,
                           ",\"velocity\":", velocities, "}"});
    }

    // Played frame `at`'s radians as a JSON array, the same text in its joint state and its
    // vector's command: made for the first of the two (kept when `keep`), taken by the second.
    std::string TakePositions(std::size_t at, bool keep) {
        if (const auto kept = positions_.find(at); kept != positions_.end()) {
            std::string text = std::move(kept->second);
            positions_.erase(kept);
            return text;
        }
        std::string text;
        PutRadians(text, played_[at].angles);
        if (keep) {
            positions_.emplace(at, text);
        }
        return text;
    }

    mcap::McapWriter writer_;
    uint16_t jointStates_, jointCommands_, tf_, description_, messages_, log_;
    PlayedFrames played_;
    bool bodyRun_;
    const std::string names_ = decode::DumpJson(model::JointNamesJson());
    TransformTexts transforms_;
    std::map<std::size_t, std::string> positions_;  // by frame, kept for their second message
    std::string stamp_;                             // a joint state's
    std::size_t statesWritten_ = 0;
    RecordingMerge merge_;
};

}  // namespace

std::unique_ptr<Recording> RunRecording(mcap::Output out, PlayedFrames played, LogLineReader& log,
                                        Records<physics::BodyRow> body) {
    return std::make_unique<JsonRecording>(std::move(out), played, log, body);
}

}  // namespace host::sim
