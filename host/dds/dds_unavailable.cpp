// The publisher of a build without Cyclone DDS (a cross build for the robot's processor): --dds
// says so instead of publishing.
#include "dds_publisher.h"

namespace host::dds {

struct DdsPublisher::Entities {};

std::unique_ptr<DdsPublisher> DdsPublisher::Open(uint32_t, std::string* error) {
    *error = "this quadsim was built without Cyclone DDS";
    return nullptr;
}

DdsPublisher::DdsPublisher(std::unique_ptr<Entities> entities) : entities_(std::move(entities)) {}
DdsPublisher::~DdsPublisher() = default;
uint32_t DdsPublisher::WaitForReaders(uint32_t, std::chrono::milliseconds) {
    return 0;
}
bool DdsPublisher::JointState(uint64_t, const std::array<double, kJoints>&, const Measured*) {
    return false;
}
bool DdsPublisher::Transforms(uint64_t, const std::array<double, kJoints>&,
                              const robot_model::LinkTransform*) {
    return false;
}
bool DdsPublisher::Log(uint64_t, std::string_view, std::string_view) {
    return false;
}
bool DdsPublisher::RobotDescription(std::string_view) {
    return false;
}
bool DdsPublisher::StaticTransforms() {
    return false;
}
bool DdsPublisher::Clock(uint64_t) {
    return false;
}
void DdsPublisher::TakeTrajectories(const std::function<void(const bridge::JointTrajectory&)>&) {}

}  // namespace host::dds
