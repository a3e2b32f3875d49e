#include "ros2_recording.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcap/cdr_writer.h"
#include "mcap/mcap_writer.h"
#include "robot_model/robot_model.h"

namespace host::sim {
namespace {

namespace model = host::robot_model;
using mcap::CdrWriter;

constexpr uint64_t kNsPerMs = 1000000;
constexpr uint8_t kInfoLevel = 20;

// The ROS 2 message definitions this recording uses, as their .msg files give them; a complex
// field names its type in full (package/Type), as rosbag2's MSG: lines do.
struct MessageType {
    std::string_view name;  // package/Type, without the msg/ part
    std::string_view text;
    std::vector<std::string_view> uses;  // the types its fields name, in full
};

const std::vector<MessageType>& Types() {
    static const std::vector<MessageType> types = {
        {"builtin_interfaces/Time", "int32 sec\nuint32 nanosec\n", {}},
        {"builtin_interfaces/Duration", "int32 sec\nuint32 nanosec\n", {}},
        {"std_msgs/Header",
         "builtin_interfaces/Time stamp\nstring frame_id\n",
         {"builtin_interfaces/Time"}},
        {"std_msgs/String", "string data\n", {}},
        {"sensor_msgs/JointState",
         "std_msgs/Header header\n\nstring[] name\nfloat64[] position\nfloat64[] velocity\n"
         "float64[] effort\n",
         {"std_msgs/Header"}},
        {"geometry_msgs/Vector3", "float64 x\nfloat64 y\nfloat64 z\n", {}},
        {"geometry_msgs/Quaternion", "float64 x 0\nfloat64 y 0\nfloat64 z 0\nfloat64 w 1\n", {}},
        {"geometry_msgs/Transform",
         "geometry_msgs/Vector3 translation\ngeometry_msgs/Quaternion rotation\n",
         {"geometry_msgs/Vector3", "geometry_msgs/Quaternion"}},
        {"geometry_msgs/TransformStamped",
         "std_msgs/Header header\nstring child_frame_id\ngeometry_msgs/Transform transform\n",
         {"std_msgs/Header", "geometry_msgs/Transform"}},
        {"tf2_msgs/TFMessage",
         "geometry_msgs/TransformStamped[] transforms\n",
         {"geometry_msgs/TransformStamped"}},
        {"rosgraph_msgs/Clock", "builtin_interfaces/Time clock\n", {"builtin_interfaces/Time"}},
        {"trajectory_msgs/JointTrajectoryPoint",
         "float64[] positions\nfloat64[] velocities\nfloat64[] accelerations\nfloat64[] effort\n"
         "builtin_interfaces/Duration time_from_start\n",
         {"builtin_interfaces/Duration"}},
        {"trajectory_msgs/JointTrajectory",
         "std_msgs/Header header\nstring[] joint_names\n"
         "trajectory_msgs/JointTrajectoryPoint[] points\n",
         {"std_msgs/Header", "trajectory_msgs/JointTrajectoryPoint"}},
        {"rcl_interfaces/Log",
         "byte DEBUG=10\nbyte INFO=20\nbyte WARN=30\nbyte ERROR=40\nbyte FATAL=50\n\n"
         "builtin_interfaces/Time stamp\nuint8 level\nstring name\nstring msg\nstring file\n"
         "string function\nuint32 line\n",
         {"builtin_interfaces/Time"}},
        {"quadsim_msgs/CaptureMessage",
         "# One line of the run's capture: a message that crossed the kernel, or an object or\n"
         "# region event, with the virtual time it came at and the line as `quadsim decode\n"
         "# --json` gives it.\nuint64 time_ms\nstring event\nstring json\n",
         {}},
    };
    return types;
}

const MessageType& TypeNamed(std::string_view name) {
    return *std::find_if(Types().begin(), Types().end(),
                         [name](const MessageType& t) { return t.name == name; });
}

// The schema rosbag2 writes: the type's text, then each type it uses, directly or not, once, in
// the order first met, after a line of 80 '=' and a line "MSG: package/Type".
std::string SchemaText(std::string_view name) {
    std::string text(TypeNamed(name).text);
    std::vector<std::string_view> seen;
    std::vector<std::string_view> next = TypeNamed(name).uses;
    while (!next.empty()) {
        const std::string_view used = next.front();
        next.erase(next.begin());
        if (std::find(seen.begin(), seen.end(), used) != seen.end()) {
            continue;
        }
        seen.push_back(used);
        text += std::string(80, '=') + "\nMSG: " + std::string(used) + "\n";
        text += TypeNamed(used).text;
        const auto& more = TypeNamed(used).uses;
        next.insert(next.end(), more.begin(), more.end());
    }
    return text;
}

// The QoS a channel's publisher offered, as rosbag2 records it in YAML (enumerations by number:
// history 1 keep-last, 2 keep-all; reliability 1 reliable; durability 1 transient-local,
// 2 volatile; liveliness 1 automatic; infinite durations as the largest values).
std::string QosYaml(int history, int depth, int durability) {
    const std::string infinite = ":\n    sec: 2147483647\n    nsec: 4294967295\n";
    return "- history: " + std::to_string(history) + "\n  depth: " + std::to_string(depth) +
           "\n  reliability: 1\n  durability: " + std::to_string(durability) + "\n  deadline" +
           infinite + "  lifespan" + infinite + "  liveliness: 1\n  liveliness_lease_duration" +
           infinite + "  avoid_ros_namespace_conventions: false\n";
}

void PutHeader(CdrWriter& cdr, uint64_t ns, std::string_view frame) {
    cdr.Time(ns).String(frame);
}

void PutTransforms(CdrWriter& cdr, uint64_t ns, std::span<const model::LinkTransform> transforms) {
    cdr.Count(transforms.size());
    for (const model::LinkTransform& t : transforms) {
        PutHeader(cdr, ns, t.parent);
        cdr.String(t.child);
        cdr.F64(t.translation.x).F64(t.translation.y).F64(t.translation.z);
        cdr.F64(t.rotation.x).F64(t.rotation.y).F64(t.rotation.z).F64(t.rotation.w);
    }
}

void PutNames(CdrWriter& cdr) {
    cdr.Count(model::kJoints.size());
    for (const model::ModelJoint& joint : model::kJoints) {
        cdr.String(joint.name);
    }
}

struct Pending {
    uint64_t timeNs;
    uint16_t channel;
    std::string data;
};

}  // namespace

std::string Ros2Recording(std::span<const effector::PlayedFrame> played,
                          const RecordingCapture& capture, std::span<const LogLine> log,
                          std::span<const physics::BodyRow> body) {
    mcap::McapWriter writer("ros2");
    enum Durability { kTransientLocal = 1, kVolatile = 2 };
    enum History { kKeepLast = 1, kKeepAll = 2 };
    const auto channel = [&](std::string_view topic, std::string_view type, int history, int depth,
                             int durability) {
        const std::string typeName(type);
        const std::size_t slash = typeName.find('/');
        const std::string schemaName =
            typeName.substr(0, slash) + "/msg" + typeName.substr(slash);  // pkg/msg/Type
        const std::string qos = QosYaml(history, depth, durability);
        const std::pair<std::string_view, std::string_view> metadata[] = {
            {"offered_qos_profiles", qos}};
        return writer.AddChannel(writer.AddSchema(schemaName, "ros2msg", SchemaText(type)), topic,
                                 "cdr", metadata);
    };
    // As the simulator's DDS writers offer them; the two that have no DDS writer with ROS 2's
    // default (keep-last 10, volatile).
    const uint16_t jointStates =
        channel("/joint_states", "sensor_msgs/JointState", kKeepAll, 0, kVolatile);
    const uint16_t tf = channel("/tf", "tf2_msgs/TFMessage", kKeepAll, 0, kVolatile);
    const uint16_t tfStatic =
        channel("/tf_static", "tf2_msgs/TFMessage", kKeepLast, 1, kTransientLocal);
    const uint16_t clock = channel("/clock", "rosgraph_msgs/Clock", kKeepAll, 0, kVolatile);
    const uint16_t jointCommands =
        channel("/joint_commands", "trajectory_msgs/JointTrajectory", kKeepLast, 10, kVolatile);
    const uint16_t description =
        channel("/robot_description", "std_msgs/String", kKeepLast, 1, kTransientLocal);
    const uint16_t rosout =
        channel("/rosout", "rcl_interfaces/Log", kKeepLast, 1000, kTransientLocal);
    const uint16_t messages =
        channel("/quadsim/messages", "quadsim_msgs/CaptureMessage", kKeepLast, 10, kVolatile);

    std::vector<Pending> pending;
    const auto add = [&](uint64_t ns, uint16_t channelId, const auto& write) {
        Pending& message = pending.emplace_back(Pending{ns, channelId, {}});
        CdrWriter cdr(message.data);
        write(cdr);
    };
    add(0, description, [](CdrWriter& cdr) { cdr.String(model::Urdf()); });
    add(0, tfStatic, [](CdrWriter& cdr) { PutTransforms(cdr, 0, model::FootTransforms()); });
    std::map<uint32_t, std::vector<const effector::PlayedFrame*>> vectors;  // by index
    // Where the joints stood at `ns`: the clock, the joint state and the transforms of that time.
    const auto state = [&](uint64_t ns, const std::array<double, model::kJointCount>& radians,
                           const physics::BodyRow* row) {
        add(ns, clock, [&](CdrWriter& cdr) { cdr.Time(ns); });
        add(ns, jointStates, [&](CdrWriter& cdr) {
            PutHeader(cdr, ns, "");
            PutNames(cdr);
            cdr.F64s(radians);
            if (row != nullptr) {
                cdr.F64s(row->velocities).F64s(row->torques);
            } else {
                cdr.Count(0).Count(0);
            }
        });
        std::vector<model::LinkTransform> transforms;
        if (row != nullptr) {
            transforms.push_back(BaseOf(*row));
        }
        for (const model::LinkTransform& link : model::LinkTransforms(radians)) {
            transforms.push_back(link);
        }
        add(ns, tf, [&](CdrWriter& cdr) { PutTransforms(cdr, ns, transforms); });
    };
    for (const effector::PlayedFrame& frame : played) {
        if (body.empty()) {
            state(frame.timeMs * kNsPerMs, RadiansOf(frame), nullptr);
        }
        vectors[frame.vector].push_back(&frame);
    }
    for (const physics::BodyRow& row : body) {
        state(row.timeMs * kNsPerMs, RadiansOf(row), &row);
    }
    // A vector as the trajectory it plays: its frames as points, timed from its first.
    for (const auto& vector : vectors) {
        const auto& frames =
            vector.second;  // not a structured binding, which clang 14 cannot capture
        const uint64_t first = frames.front()->timeMs * kNsPerMs;
        add(first, jointCommands, [&](CdrWriter& cdr) {
            PutHeader(cdr, first, "");
            PutNames(cdr);
            cdr.Count(frames.size());
            for (const effector::PlayedFrame* frame : frames) {
                cdr.F64s(RadiansOf(*frame)).Count(0).Count(0).Count(0);
                cdr.Time(frame->timeMs * kNsPerMs - first);
            }
        });
    }
    for (const RecordingCapture::Message& message : capture.Messages()) {
        const nlohmann::json line = nlohmann::json::parse(message.json, nullptr, false);
        add(message.timeNs, messages, [&](CdrWriter& cdr) {
            cdr.U64(message.timeNs / kNsPerMs)
                .String(line.is_object() ? line.value("event", std::string()) : std::string())
                .String(message.json);
        });
    }
    for (const LogLine& line : log) {
        const auto split = SplitLogLine(line.text);  // not bound by name, as above
        const auto& name = split.first;
        const auto& text = split.second;
        add(line.timeMs * kNsPerMs, rosout, [&](CdrWriter& cdr) {
            cdr.Time(line.timeMs * kNsPerMs).U8(kInfoLevel).String(name).String(text);
            cdr.String("").String("").U32(0);
        });
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending& a, const Pending& b) { return a.timeNs < b.timeNs; });
    for (const Pending& message : pending) {
        writer.AddMessage(message.channel, message.timeNs, message.data);
    }
    return writer.Finish();
}

}  // namespace host::sim
