#include "dds_publisher.h"

#include <dds/dds.h>

#include <thread>
#include <vector>

#include "robot_model/robot_model.h"
#include "ros_types.h"

namespace host::dds {
namespace {

namespace model = host::robot_model;

constexpr dds_duration_t kLinger = DDS_SECS(5);
constexpr uint8_t kInfoLevel = 20;

// Cyclone's samples point at text through char*; writing only reads it.
char* Text(std::string_view text, std::string& holder) {
    holder.assign(text);
    return holder.data();
}

builtin_interfaces_msg_dds__Time_ TimeOf(uint64_t ns) {
    return {static_cast<int32_t>(ns / 1000000000), static_cast<uint32_t>(ns % 1000000000)};
}

template <typename T, typename Sequence>
void Point(Sequence& sequence, std::vector<T>& items) {
    sequence._maximum = static_cast<uint32_t>(items.size());
    sequence._length = static_cast<uint32_t>(items.size());
    sequence._buffer = items.data();
    sequence._release = false;
}

}  // namespace

struct DdsPublisher::Entities {
    dds_entity_t participant = 0;
    dds_entity_t jointStates = 0, transforms = 0, log = 0, description = 0;

    ~Entities() {
        for (dds_entity_t writer : {jointStates, transforms, log, description}) {
            if (writer > 0) {
                dds_wait_for_acks(writer, kLinger);
            }
        }
        if (participant > 0) {
            dds_delete(participant);
        }
    }
};

std::unique_ptr<DdsPublisher> DdsPublisher::Open(uint32_t domain, std::string* error) {
    auto entities = std::make_unique<Entities>();
    entities->participant = dds_create_participant(domain, nullptr, nullptr);
    if (entities->participant < 0) {
        *error = std::string("cannot join DDS domain ") + std::to_string(domain) + ": " +
                 dds_strretcode(entities->participant);
        entities->participant = 0;
        return nullptr;
    }
    dds_qos_t* stream = dds_create_qos();
    dds_qset_reliability(stream, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
    dds_qset_history(stream, DDS_HISTORY_KEEP_ALL, 0);
    dds_qos_t* latched = dds_create_qos();
    dds_qset_reliability(latched, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
    dds_qset_durability(latched, DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_qset_history(latched, DDS_HISTORY_KEEP_LAST, 1);
    auto writer = [&](const dds_topic_descriptor_t* type, const char* name, const dds_qos_t* qos) {
        const dds_entity_t topic =
            dds_create_topic(entities->participant, type, name, qos, nullptr);
        return topic < 0 ? topic : dds_create_writer(entities->participant, topic, qos, nullptr);
    };
    entities->jointStates =
        writer(&sensor_msgs_msg_dds__JointState__desc, "rt/joint_states", stream);
    entities->transforms = writer(&tf2_msgs_msg_dds__TFMessage__desc, "rt/tf", stream);
    entities->log = writer(&rcl_interfaces_msg_dds__Log__desc, "rt/rosout", stream);
    entities->description =
        writer(&std_msgs_msg_dds__String__desc, "rt/robot_description", latched);
    dds_delete_qos(stream);
    dds_delete_qos(latched);
    for (dds_entity_t* w :
         {&entities->jointStates, &entities->transforms, &entities->log, &entities->description}) {
        if (*w < 0) {
            *error = std::string("cannot create a DDS writer: ") + dds_strretcode(*w);
            *w = 0;
            return nullptr;
        }
    }
    return std::unique_ptr<DdsPublisher>(new DdsPublisher(std::move(entities)));
}

DdsPublisher::DdsPublisher(std::unique_ptr<Entities> entities) : entities_(std::move(entities)) {}
DdsPublisher::~DdsPublisher() = default;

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
