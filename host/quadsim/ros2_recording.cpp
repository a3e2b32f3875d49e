/*
 * Writes a run as an MCAP recording of ROS 2 messages. A table of message definitions yields the
 * schema texts, the Put helpers lay out the CDR fields, and the writer class joins both to the
 * time-ordered merge. Creating the writer registers its channels and stores the robot description
 * and foot transforms at time 0. After that, capture lines go into the merge, which calls back
 * with states, commands, log lines and the capture line itself, and the callbacks encode them into
 * the MCAP writer. Capture lines must come in time order, and Finish comes last.
 */
#include "ros2_recording.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "decode/json_text.h"
#include "mcap/cdr_writer.h"
#include "mcap/mcap_writer.h"
#include "robot_model/robot_model.h"

namespace host::sim {
namespace {

namespace model = host::robot_model;
using mcap::CdrWriter;

constexpr uint64_t kNsPerMs = 1000000;
// The INFO value in the rcl_interfaces/Log definition below. Log lines are all written at this
// level.
constexpr uint8_t kInfoLevel = 20;

// The ROS 2 message definitions this recording uses, as their .msg files give them; a complex
// field names its type in full (package/Type), as rosbag2's MSG: lines do.
struct MessageType {
    std::string_view name;  // package/Type, without the msg/ part
    std::string_view text;
    // SchemaText finds nested types through this list and does not parse `text`, so a complex
    // field missing here would leave its definition out of the schema.
    std::vector<std::string_view> uses;  // the types its fields name, in full
};

const std::vector<MessageType>& Types() {
    // Built on the first call and kept until the program ends, so references and views taken from
    // the table stay valid.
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
    // The result is dereferenced without a test for end(), so `name` must be in the table, spelled
    // as there, without the msg/ part.
    return *std::find_if(Types().begin(), Types().end(),
                         [name](const MessageType& t) { return t.name == name; });
}

// The schema rosbag2 writes: the type's text, then each type it uses, directly or not, once, in
// the order first met, after a line of 80 '=' and a line "MSG: package/Type".
std::string SchemaText(std::string_view name) {
    std::string text(TypeNamed(name).text);
    std::vector<std::string_view> seen;
    std::vector<std::string_view> next = TypeNamed(name).uses;
    // A queue, so types come out breadth first. For tf2_msgs/TFMessage the order is
    // TransformStamped, Header, Transform, Time, Vector3, Quaternion: Header and Transform are
    // queued by TransformStamped, and Time waits behind Transform.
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
    // Starts with the colon so that it can follow a key directly; its four-space lines nest under
    // keys indented by two.
    const std::string infinite = ":\n    sec: 2147483647\n    nsec: 4294967295\n";
    return "- history: " + std::to_string(history) + "\n  depth: " + std::to_string(depth) +
           "\n  reliability: 1\n  durability: " + std::to_string(durability) + "\n  deadline" +
           infinite + "  lifespan" + infinite + "  liveliness: 1\n  liveliness_lease_duration" +
           infinite + "  avoid_ros_namespace_conventions: false\n";
}

void PutHeader(CdrWriter& cdr, uint64_t ns, std::string_view frame) {
    // CDR carries no field names, so the order of the calls is the message layout. Here it is
    // Header's: stamp, then frame_id.
    cdr.Time(ns).String(frame);
}

// A transform after its stamp: its frames' names and the transform.
void PutTransformAfterStamp(CdrWriter& cdr, const model::LinkTransform& t) {
    // The parent is the header's frame_id and the child is child_frame_id. The stamp is left to
    // the caller, which lets these bytes be reused at another time.
    cdr.String(t.parent).String(t.child);
    cdr.F64(t.translation.x).F64(t.translation.y).F64(t.translation.z);
    cdr.F64(t.rotation.x).F64(t.rotation.y).F64(t.rotation.z).F64(t.rotation.w);
}

void PutTransforms(CdrWriter& cdr, uint64_t ns, std::span<const model::LinkTransform> transforms) {
    cdr.Count(transforms.size());
    for (const model::LinkTransform& t : transforms) {
        cdr.Time(ns);
        PutTransformAfterStamp(cdr, t);
    }
}

void PutNames(CdrWriter& cdr) {
    // Values are matched to names by position, so angles, velocities and torques written after
    // this must follow the order of kJoints.
    cdr.Count(model::kJoints.size());
    for (const model::ModelJoint& joint : model::kJoints) {
        cdr.String(joint.name);
    }
}

// The /tf messages: a link's transform changes only with its joint's angle, so its bytes are
// made again only when the angle changed (or the alignment they fall at, which they depend on).
class LinkTransformBytes {
  public:
    // `out`: where `cdr` writes; `base`: odom → base_link ahead of the legs, for a body.
    void Put(std::string& out, CdrWriter& cdr, uint64_t ns,
             const std::array<double, model::kJointCount>& radians,
             const model::LinkTransform* base) {
        // The sequence length comes before its elements, so the optional base has to be counted
        // here, before it is known to the loop below.
        cdr.Count(links_.size() + (base != nullptr ? 1 : 0));
        if (base != nullptr) {
            cdr.Time(ns);
            PutTransformAfterStamp(cdr, *base);
        }
        for (std::size_t j = 0; j < links_.size(); ++j) {
            Link& link = links_[j];
            // The stamp differs from message to message, so it is written afresh and stays outside
            // the kept bytes.
            cdr.Time(ns);
            const auto bits = std::bit_cast<uint64_t>(radians[j]);
            // CDR pads 8-byte values to multiples of 8, so the padding between the names and the
            // doubles depends on where the transform starts. Bytes made at offset 12 (12 % 8 = 4)
            // fit at offset 20 but not at 16.
            const std::size_t alignment = cdr.Offset() % 8;
            // Empty bytes mark a link not yet encoded. Without that test, an angle of 0.0 at
            // alignment 0 would match the initial values and nothing would be written for it.
            if (!link.bytes.empty() && link.angleBits == bits && link.alignment == alignment) {
                cdr.Again(link.bytes);
                continue;
            }
            // Marks where the new transform begins, so that its bytes can be copied out of `out`
            // afterwards. This works because `cdr` appends to that same string.
            const std::size_t from = out.size();
            PutTransformAfterStamp(cdr, model::LinkTransformOf(j, radians[j]));
            link.bytes.assign(out, from);
            link.angleBits = bits;
            link.alignment = alignment;
        }
    }

  private:
    struct Link {
        uint64_t angleBits = 0;  // the bits decide: 0.0 and -0.0 are different angles
        std::size_t alignment = 0;
        std::string bytes;
    };
    std::array<Link, model::kJointCount> links_;
};

enum Durability { kTransientLocal = 1, kVolatile = 2 };
enum History { kKeepLast = 1, kKeepAll = 2 };

// Written as the merge hands the messages over.
class Ros2Writer final : public Recording, private RecordingMerge::Sink {
  public:
    Ros2Writer(mcap::Output out, PlayedFrames played, LogLineReader& log,
               Records<physics::BodyRow> body)
        : writer_(std::move(out), "ros2"),
          // As the simulator's DDS writers offer them; the two that have no DDS writer with ROS
          // 2's default (keep-last 10, volatile).
          jointStates_(Channel("/joint_states", "sensor_msgs/JointState", kKeepAll, 0, kVolatile)),
          tf_(Channel("/tf", "tf2_msgs/TFMessage", kKeepAll, 0, kVolatile)),
          tfStatic_(Channel("/tf_static", "tf2_msgs/TFMessage", kKeepLast, 1, kTransientLocal)),
          clock_(Channel("/clock", "rosgraph_msgs/Clock", kKeepAll, 0, kVolatile)),
          jointCommands_(Channel("/joint_commands", "trajectory_msgs/JointTrajectory", kKeepLast,
                                 10, kVolatile)),
          description_(
              Channel("/robot_description", "std_msgs/String", kKeepLast, 1, kTransientLocal)),
          rosout_(Channel("/rosout", "rcl_interfaces/Log", kKeepLast, 1000, kTransientLocal)),
          messages_(Channel("/quadsim/messages", "quadsim_msgs/CaptureMessage", kKeepLast, 10,
                            kVolatile)),
          played_(played),
          merge_(*this, played, log, body) {
        // Written once, before the merge can hand anything over, so time 0 keeps them at the
        // front. Both topics are transient-local with depth 1, the QoS for data that late
        // subscribers still receive.
        Add(0, description_, [](CdrWriter& cdr) { cdr.String(model::Urdf()); });
        Add(0, tfStatic_, [](CdrWriter& cdr) { PutTransforms(cdr, 0, model::FootTransforms()); });
    }

    void AddCapture(const decode::DecodedLine& line) override { merge_.AddCapture(line); }

    void Finish() override {
        // The merge goes first because it still adds the remaining states, commands and log lines;
        // the writer can be finished after the last message.
        merge_.Finish();
        writer_.Finish();
    }

  private:
    uint16_t Channel(std::string_view topic, std::string_view type, int history, int depth,
                     int durability) {
        const std::string typeName(type);
        // The table has package/Type while the schema name needs the msg part:
        // "sensor_msgs/JointState" becomes "sensor_msgs/msg/JointState". The type must contain a
        // slash.
        const std::size_t slash = typeName.find('/');
        const std::string schemaName =
            typeName.substr(0, slash) + "/msg" + typeName.substr(slash);  // pkg/msg/Type
        const std::string qos = QosYaml(history, depth, durability);
        // The pair holds a view of `qos`, which is why the YAML is a named local: it has to live
        // until AddChannel returns.
        const std::pair<std::string_view, std::string_view> metadata[] = {
            {"offered_qos_profiles", qos}};
        return writer_.AddChannel(writer_.AddSchema(schemaName, "ros2msg", SchemaText(type)), topic,
                                  "cdr", metadata);
    }

    template <typename Write>
    void Add(uint64_t ns, uint16_t channel, const Write& write) {
        // A message gets a CdrWriter of its own over the string the MCAP writer supplies. The
        // callers' lambdas capture locals by reference, so they must run before AddMessage
        // returns.
        writer_.AddMessage(channel, ns, [&](std::string& out) {
            CdrWriter cdr(out);
            write(cdr);
        });
    }

    void State(std::size_t at) override {
        // A played frame has angles but no body row; the null pointer leaves out velocities,
        // torques and the base transform.
        PutState(played_[at].timeMs * kNsPerMs, RadiansOf(played_[at]), nullptr);
    }
    void State(const physics::BodyRow& row) override {
        PutState(row.timeMs * kNsPerMs, RadiansOf(row), &row);
    }

    // Where the joints stood at `ns`: the clock, the joint state and the transforms of that time.
    void PutState(uint64_t ns, const std::array<double, model::kJointCount>& radians,
                  const physics::BodyRow* row) {
        Add(ns, clock_, [&](CdrWriter& cdr) { cdr.Time(ns); });
        Add(ns, jointStates_, [&](CdrWriter& cdr) {
            PutHeader(cdr, ns, "");
            PutNames(cdr);
            cdr.F64s(radians);
            if (row != nullptr) {
                cdr.F64s(row->velocities).F64s(row->torques);
            } else {
                // CDR has no way to omit a field, so velocity and effort are written as empty
                // sequences, which in JointState means not given, as opposed to zero.
                cdr.Count(0).Count(0);
            }
        });
        // Kept in a local so that the pointer passed to Put stays valid while the message is
        // written.
        const std::optional<model::LinkTransform> base =
            row != nullptr ? std::optional(BaseOf(*row)) : std::nullopt;
        // Not through Add, because Put needs the output string itself to copy the encoded bytes
        // from.
        writer_.AddMessage(tf_, ns, [&](std::string& out) {
            CdrWriter cdr(out);
            transforms_.Put(out, cdr, ns, radians, base ? &*base : nullptr);
        });
    }

    // A vector as the trajectory it plays: its frames as points, timed from its first.
    void Command(const RecordingMerge::Vector& vector) override {
        const uint64_t first = vector.firstNs;
        Add(first, jointCommands_, [&](CdrWriter& cdr) {
            PutHeader(cdr, first, "");
            PutNames(cdr);
            // The number of points must be written ahead of them, so the runs are gone through
            // twice. Runs [3, 5) and [8, 9) give 2 + 1 = 3 points.
            std::size_t frames = 0;
            for (const auto& [from, to] : vector.runs) {
                frames += to - from;
            }
            cdr.Count(frames);
            for (const auto& [from, to] : vector.runs) {
                for (std::size_t at = from; at < to; ++at) {
                    const effector::PlayedFrame frame = played_[at];
                    // The three zero counts are the point's velocities, accelerations and effort,
                    // left empty; time_from_start follows.
                    cdr.F64s(RadiansOf(frame)).Count(0).Count(0).Count(0);
                    // Duration has the same two fields as Time, so Time writes it. For a vector
                    // starting at 200 ms, a frame at 250 ms gets 50000000 ns. Frames come in time
                    // order, so the unsigned difference does not wrap.
                    cdr.Time(frame.timeMs * kNsPerMs - first);
                }
            }
        });
    }

    void Capture(uint64_t timeNs, const decode::DecodedLine& line) override {
        json_.clear();
        decode::PutJson(json_, line.decoded);
        const nlohmann::json& decoded = line.decoded;
        const auto event = decoded.is_object() ? decoded.find("event") : decoded.end();
        // A view into the decoded line, not a copy; it is used before Capture returns. A line
        // without a string "event" gets an empty name.
        const std::string_view eventName =
            event != decoded.end() && event->is_string()
                ? std::string_view(event->get_ref<const std::string&>())
                : std::string_view();
        Add(timeNs, messages_,
            [&](CdrWriter& cdr) { cdr.U64(timeNs / kNsPerMs).String(eventName).String(json_); });
    }

    void Log(const LogLine& line) override {
        // Not bound by name: clang 14 cannot capture a structured binding.
        const std::pair<std::string_view, std::string_view> split = SplitLogLine(line.text);
        // Both parts are views and are written out within this call; the merge advances the log
        // reader after it returns.
        const std::string_view name = split.first;
        const std::string_view text = split.second;
        Add(line.timeMs * kNsPerMs, rosout_, [&](CdrWriter& cdr) {
            cdr.Time(line.timeMs * kNsPerMs).U8(kInfoLevel).String(name).String(text);
            // File, function and line number are not known for a log line, but the layout requires
            // them, so they are empty strings and 0.
            cdr.String("").String("").U32(0);
        });
    }

    // Members are initialized in this order, whatever the constructor's list says. The writer must
    // precede the channel ids, because Channel registers through it.
    mcap::McapWriter writer_;
    uint16_t jointStates_, tf_, tfStatic_, clock_, jointCommands_, description_, rosout_, messages_;
    PlayedFrames played_;
    LinkTransformBytes transforms_;
    std::string json_;  // a capture line's, made again for each
    RecordingMerge merge_;
};

}  // namespace

std::unique_ptr<Recording> Ros2Recording(mcap::Output out, PlayedFrames played, LogLineReader& log,
                                         Records<physics::BodyRow> body) {
    // `log` is held by reference, and `played` and `body` are views, so their sources must outlive
    // the returned recording.
    return std::make_unique<Ros2Writer>(std::move(out), played, log, body);
}

}  // namespace host::sim
