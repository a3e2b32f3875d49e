/*
 * Opens one DDS participant with seven writers and one reader, and turns each publishing call into
 * one sample. Open builds everything or nothing: it creates the entities, announces them as a
 * node, and only then hands out a DdsPublisher. The publishing methods share a pattern: local
 * vectors and strings hold the data, a C sample points into them, and dds_write has serialized it
 * before they go out of scope. Trajectories go the other way, copied out of memory that Cyclone
 * lends. Entities holds the handles, and its destructor waits for the writers' readers before it
 * deletes the participant.
 */
#include "dds_publisher.h"

#include <dds/dds.h>

#include <cstring>
#include <thread>
#include <vector>

#include "robot_model/robot_model.h"
#include "ros_types.h"

namespace host::dds {
namespace {

namespace model = host::robot_model;

// The longest wait for one writer's acknowledgements. The writers are waited for one after
// another, so with seven of them closing can take up to 35 seconds when readers have stalled.
constexpr dds_duration_t kLinger = DDS_SECS(5);
constexpr uint8_t kInfoLevel = 20;
// rcl's depth for /rosout, and ROS 2's default depth for a subscription.
constexpr int32_t kRosoutDepth = 1000;
constexpr int32_t kDefaultDepth = 10;
constexpr const char* kNodeName = "quadsim";
constexpr const char* kNodeNamespace = "/";

// Cyclone's samples point at text through char*; writing only reads it.
char* Text(std::string_view text, std::string& holder) {
    // The pointer is good only while the holder lives and stays where it is: a short string keeps
    // its characters inside the object, so moving the holder moves the text.
    holder.assign(text);
    return holder.data();
}

// Splits nanoseconds into whole seconds and the rest: 1500000000 gives 1 second and 500000000
// nanoseconds. The seconds are a signed 32-bit field, so they fit up to 2147483647.
builtin_interfaces_msg_dds__Time_ TimeOf(uint64_t ns) {
    return {static_cast<int32_t>(ns / 1000000000), static_cast<uint32_t>(ns % 1000000000)};
}

// Lets a C sequence borrow a vector's elements without copying them. Call it once the vector is
// full, since a later push_back may move the buffer and would leave the length stale. The vector
// keeps ownership, so `_release` is false and Cyclone does not free the buffer.
template <typename T, typename Sequence>
void Point(Sequence& sequence, std::vector<T>& items) {
    sequence._maximum = static_cast<uint32_t>(items.size());
    sequence._length = static_cast<uint32_t>(items.size());
    sequence._buffer = items.data();
    sequence._release = false;
}

// A QoS of ROS 2's: reliable, with the durability and history given, and plain CDR (XCDR1), the
// only representation ROS 2's own DDS layer speaks.
struct Qos {
    dds_qos_t* qos = dds_create_qos();
    Qos(dds_durability_kind_t durability, dds_history_kind_t history, int32_t depth) {
        const dds_data_representation_id_t plainCdr = DDS_DATA_REPRESENTATION_XCDR1;
        dds_qset_data_representation(qos, 1, &plainCdr);
        // The 10 seconds limit how long a write may block while a slow reliable reader keeps the
        // writer's cache full; after that dds_write fails and the publishing method returns false.
        dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
        dds_qset_durability(qos, durability);
        // The depth counts for keep-last alone; keep-all ignores it, which is why Open passes 0
        // there.
        dds_qset_history(qos, history, depth);
    }
    ~Qos() { dds_delete_qos(qos); }
    Qos(const Qos&) = delete;
    Qos& operator=(const Qos&) = delete;
};

rmw_dds_common_msg_dds__Gid_ GidOf(dds_entity_t entity) {
    dds_guid_t guid{};
    dds_get_guid(entity, &guid);
    rmw_dds_common_msg_dds__Gid_ gid{};
    // The GID is the DDS GUID byte for byte. The build stops should the two sizes differ, as the
    // copy would then lose bytes or read past the end.
    static_assert(sizeof gid.data == sizeof guid.v);
    std::memcpy(gid.data, guid.v, sizeof gid.data);
    return gid;
}

}  // namespace

// The DDS handles of the publisher. Above 0 a handle is valid, 0 means none was created, and a
// negative value is the error code of a failed creation, so an instance that Open gives up
// half-built can be destroyed like a full one.
struct DdsPublisher::Entities {
    dds_entity_t participant = 0;
    dds_entity_t jointStates = 0, transforms = 0, clock = 0, log = 0, description = 0,
                 staticTransforms = 0, discovery = 0;
    dds_entity_t trajectories = 0;  // the reader

    ~Entities() {
        for (dds_entity_t writer :
             {jointStates, transforms, clock, log, description, staticTransforms, discovery}) {
            if (writer > 0) {
                // Deleting a writer drops what its readers have not acknowledged yet, so the wait
                // must come before the deletion below.
                dds_wait_for_acks(writer, kLinger);
            }
        }
        // Deleting the participant deletes its topics, writers and reader with it, so their
        // handles need no calls of their own.
        if (participant > 0) {
            dds_delete(participant);
        }
    }
};

std::unique_ptr<DdsPublisher> DdsPublisher::Open(uint32_t domain, std::string* error) {
    auto entities = std::make_unique<Entities>();
    // ROS 2's participants say which security enclave they belong to; this node the root one.
    dds_qos_t* participantQos = dds_create_qos();
    dds_qset_userdata(participantQos, "enclave=/;", std::strlen("enclave=/;"));
    entities->participant = dds_create_participant(domain, participantQos, nullptr);
    dds_delete_qos(participantQos);
    if (entities->participant < 0) {
        *error = std::string("cannot join DDS domain ") + std::to_string(domain) + ": " +
                 dds_strretcode(entities->participant);
        entities->participant = 0;
        return nullptr;
    }
    const Qos stream(DDS_DURABILITY_VOLATILE, DDS_HISTORY_KEEP_ALL, 0);
    const Qos rosout(DDS_DURABILITY_TRANSIENT_LOCAL, DDS_HISTORY_KEEP_LAST, kRosoutDepth);
    const Qos latched(DDS_DURABILITY_TRANSIENT_LOCAL, DDS_HISTORY_KEEP_LAST, 1);
    const Qos commands(DDS_DURABILITY_VOLATILE, DDS_HISTORY_KEEP_LAST, kDefaultDepth);
    const auto topic = [&](const dds_topic_descriptor_t* type, const char* name, const Qos& qos) {
        return dds_create_topic(entities->participant, type, name, qos.qos, nullptr);
    };
    // A failed topic's negative code is passed on in place of a writer, so the loop below reports
    // the topic's own reason. The topic's handle is not kept, since the participant owns the
    // topic.
    const auto writer = [&](const dds_topic_descriptor_t* type, const char* name, const Qos& qos) {
        const dds_entity_t t = topic(type, name, qos);
        return t < 0 ? t : dds_create_writer(entities->participant, t, qos.qos, nullptr);
    };
    Entities& e = *entities;
    e.jointStates = writer(&sensor_msgs_msg_dds__JointState__desc, "rt/joint_states", stream);
    e.transforms = writer(&tf2_msgs_msg_dds__TFMessage__desc, "rt/tf", stream);
    e.clock = writer(&rosgraph_msgs_msg_dds__Clock__desc, "rt/clock", stream);
    e.log = writer(&rcl_interfaces_msg_dds__Log__desc, "rt/rosout", rosout);
    e.description = writer(&std_msgs_msg_dds__String__desc, "rt/robot_description", latched);
    e.staticTransforms = writer(&tf2_msgs_msg_dds__TFMessage__desc, "rt/tf_static", latched);
    // Not a ROS topic of the node's own: the DDS layer's, without the rt/ prefix.
    e.discovery = writer(&rmw_dds_common_msg_dds__ParticipantEntitiesInfo__desc,
                         "ros_discovery_info", latched);
    const dds_entity_t trajectoryTopic =
        topic(&trajectory_msgs_msg_dds__JointTrajectory__desc, "rt/joint_trajectory", commands);
    e.trajectories = trajectoryTopic < 0
                         ? trajectoryTopic
                         : dds_create_reader(e.participant, trajectoryTopic, commands.qos, nullptr);
    for (dds_entity_t* entity : {&e.jointStates, &e.transforms, &e.clock, &e.log, &e.description,
                                 &e.staticTransforms, &e.discovery, &e.trajectories}) {
        if (*entity < 0) {
            *error =
                std::string("cannot create a DDS reader or writer: ") + dds_strretcode(*entity);
            *entity = 0;
            return nullptr;
        }
    }
    // Comes last because the announcement lists the GIDs of the reader and writers, which exist
    // only after their creation.
    if (!AnnounceNode(e)) {
        *error = "cannot publish the node on ros_discovery_info";
        return nullptr;
    }
    return std::unique_ptr<DdsPublisher>(new DdsPublisher(std::move(entities)));
}

// The participant's entry as ROS 2's DDS layer publishes it: the participant's GID and one node
// with the GIDs of its readers and writers (ros_discovery_info's own writer is the layer's, not
// the node's).
bool DdsPublisher::AnnounceNode(const Entities& e) {
    std::vector<rmw_dds_common_msg_dds__Gid_> readers = {GidOf(e.trajectories)};
    std::vector<rmw_dds_common_msg_dds__Gid_> writers;
    for (const dds_entity_t writer :
         {e.jointStates, e.transforms, e.clock, e.log, e.description, e.staticTransforms}) {
        writers.push_back(GidOf(writer));
    }
    // One zeroed node entry: the strncpy calls leave the last byte of each array alone, so it
    // stays 0 and ends even a name that had to be cut.
    std::vector<rmw_dds_common_msg_dds__NodeEntitiesInfo_> nodes(1);
    std::strncpy(nodes[0].node_namespace, kNodeNamespace, sizeof nodes[0].node_namespace - 1);
    std::strncpy(nodes[0].node_name, kNodeName, sizeof nodes[0].node_name - 1);
    Point(nodes[0].reader_gid_seq, readers);
    Point(nodes[0].writer_gid_seq, writers);
    rmw_dds_common_msg_dds__ParticipantEntitiesInfo_ sample{};
    sample.gid = GidOf(e.participant);
    Point(sample.node_entities_info_seq, nodes);
    return dds_write(e.discovery, &sample) == DDS_RETCODE_OK;
}

DdsPublisher::DdsPublisher(std::unique_ptr<Entities> entities) : entities_(std::move(entities)) {}
// Defined here, where Entities is complete, as unique_ptr needs for deleting it.
DdsPublisher::~DdsPublisher() = default;

// Polls the match count of the joint state writer every 10 ms. The count is read before the clock
// is checked, so a timeout of 0 still returns the current number. A reader that has left again no
// longer counts, and a result below `readers` means the time ran out.
uint32_t DdsPublisher::WaitForReaders(uint32_t readers, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        dds_publication_matched_status_t status{};
        dds_get_publication_matched_status(entities_->jointStates, &status);
        if (status.current_count >= readers || std::chrono::steady_clock::now() >= deadline) {
            return status.current_count;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool DdsPublisher::JointState(uint64_t timeNs, const std::array<double, kJoints>& radians,
                              const Measured* measured) {
    std::vector<char*> names;
    for (const model::ModelJoint& joint : model::kJoints) {
        names.push_back(const_cast<char*>(joint.name.data()));  // NUL-terminated literals
    }
    std::vector<double> positions(radians.begin(), radians.end());
    // Left empty without measurements, so the message carries sequences of length 0, which
    // JointState allows for values that are not known.
    std::vector<double> velocities, efforts;
    if (measured != nullptr) {
        velocities.assign(measured->velocities.begin(), measured->velocities.end());
        efforts.assign(measured->efforts.begin(), measured->efforts.end());
    }
    std::string frame;
    sensor_msgs_msg_dds__JointState_ sample{};
    sample.header.stamp = TimeOf(timeNs);
    sample.header.frame_id = Text("", frame);
    Point(sample.name, names);
    Point(sample.position, positions);
    Point(sample.velocity, velocities);
    Point(sample.effort, efforts);
    return dds_write(entities_->jointStates, &sample) == DDS_RETCODE_OK;
}

bool DdsPublisher::Transforms(uint64_t timeNs, const std::array<double, kJoints>& radians,
                              const model::LinkTransform* base) {
    std::vector<geometry_msgs_msg_dds__TransformStamped_> transforms;
    std::vector<std::string> texts;
    // Room for two names for each of 13 transforms, the base and one per joint: 2 * 12 + 2 = 26.
    // The samples point into these strings, and a reallocation would move them, leaving the
    // pointers to short names dangling.
    texts.reserve(2 * kJoints + 2);
    std::vector<model::LinkTransform> links;
    if (base != nullptr) {
        links.push_back(*base);
    }
    const auto legs = model::LinkTransforms(radians);
    links.insert(links.end(), legs.begin(), legs.end());
    for (const model::LinkTransform& t : links) {
        geometry_msgs_msg_dds__TransformStamped_& stamped = transforms.emplace_back();
        stamped.header.stamp = TimeOf(timeNs);
        stamped.header.frame_id = Text(t.parent, texts.emplace_back());
        stamped.child_frame_id = Text(t.child, texts.emplace_back());
        stamped.transform.translation = {t.translation.x, t.translation.y, t.translation.z};
        stamped.transform.rotation = {t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w};
    }
    tf2_msgs_msg_dds__TFMessage_ sample{};
    Point(sample.transforms, transforms);
    return dds_write(entities_->transforms, &sample) == DDS_RETCODE_OK;
}

bool DdsPublisher::Log(uint64_t timeNs, std::string_view name, std::string_view text) {
    std::string nameText, messageText, empty;
    rcl_interfaces_msg_dds__Log_ sample{};
    sample.stamp = TimeOf(timeNs);
    sample.level = kInfoLevel;
    sample.name = Text(name, nameText);
    sample.msg = Text(text, messageText);
    sample.file = Text("", empty);
    sample.function = empty.data();
    sample.line = 0;
    return dds_write(entities_->log, &sample) == DDS_RETCODE_OK;
}

bool DdsPublisher::RobotDescription(std::string_view urdf) {
    std::string text;
    std_msgs_msg_dds__String_ sample{Text(urdf, text)};
    return dds_write(entities_->description, &sample) == DDS_RETCODE_OK;
}

}  // namespace host::dds

namespace host::dds {

// The feet go into one message because the writer keeps only its last sample: with one message per
// foot, a late reader would get the last foot alone.
bool DdsPublisher::StaticTransforms() {
    std::vector<geometry_msgs_msg_dds__TransformStamped_> transforms;
    std::vector<std::string> texts;
    texts.reserve(2 * model::kLegs);
    for (const model::LinkTransform& foot : model::FootTransforms()) {
        geometry_msgs_msg_dds__TransformStamped_& stamped = transforms.emplace_back();
        stamped.header.stamp = TimeOf(0);
        stamped.header.frame_id = Text(foot.parent, texts.emplace_back());
        stamped.child_frame_id = Text(foot.child, texts.emplace_back());
        stamped.transform.translation = {foot.translation.x, foot.translation.y,
                                         foot.translation.z};
        stamped.transform.rotation = {foot.rotation.x, foot.rotation.y, foot.rotation.z,
                                      foot.rotation.w};
    }
    tf2_msgs_msg_dds__TFMessage_ sample{};
    Point(sample.transforms, transforms);
    return dds_write(entities_->staticTransforms, &sample) == DDS_RETCODE_OK;
}

bool DdsPublisher::Clock(uint64_t timeNs) {
    const rosgraph_msgs_msg_dds__Clock_ sample{TimeOf(timeNs)};
    return dds_write(entities_->clock, &sample) == DDS_RETCODE_OK;
}

// Drains the reader in rounds of up to ten samples until none is left or the take fails. Between
// two calls the reader keeps just the ten newest: if twelve arrive, the first two are gone. Of
// each point, the positions and the time from start are passed on.
void DdsPublisher::TakeTrajectories(
    const std::function<void(const bridge::JointTrajectory&)>& take) {
    // A null first pointer asks Cyclone to lend its own samples, which dds_return_loan gives back
    // after each round.
    void* samples[kDefaultDepth] = {nullptr};
    dds_sample_info_t infos[kDefaultDepth];
    for (;;) {
        const dds_return_t n =
            dds_take(entities_->trajectories, samples, infos, kDefaultDepth, kDefaultDepth);
        if (n <= 0) {
            return;
        }
        for (dds_return_t i = 0; i < n; ++i) {
            // Such an entry tells of a change of state, a writer gone for instance, and has no
            // message behind it.
            if (!infos[i].valid_data) {
                continue;
            }
            const auto& s =
                *static_cast<const trajectory_msgs_msg_dds__JointTrajectory_*>(samples[i]);
            bridge::JointTrajectory trajectory;
            for (uint32_t j = 0; j < s.joint_names._length; ++j) {
                trajectory.jointNames.emplace_back(s.joint_names._buffer[j]);
            }
            for (uint32_t p = 0; p < s.points._length; ++p) {
                const trajectory_msgs_msg_dds__JointTrajectoryPoint_& point = s.points._buffer[p];
                trajectory.points.push_back(
                    {std::vector<double>(point.positions._buffer,
                                         point.positions._buffer + point.positions._length),
                     point.time_from_start.sec, point.time_from_start.nanosec});
            }
            take(trajectory);
        }
        dds_return_loan(entities_->trajectories, samples, n);
    }
}

}  // namespace host::dds
