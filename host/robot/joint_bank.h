// The robot's twelve leg joints as the host simulates them: shared by the virtual robot's joint
// requests and the effector service that plays command vectors into them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

struct Joint {
    std::string_view locator;
    int32_t angle = 0;  // micro-radians
    bool servoOn = false;
    std::array<uint16_t, 6> servoParameters{};
};

class JointBank {
  public:
    static constexpr std::size_t kJointCount = 12;
    static constexpr std::array<std::string_view, kJointCount> kLocators = {
        "PRM:/r4/c1-Joint2:41", "PRM:/r4/c1/c2-Joint2:42", "PRM:/r4/c1/c2/c3-Joint2:43",
        "PRM:/r2/c1-Joint2:21", "PRM:/r2/c1/c2-Joint2:22", "PRM:/r2/c1/c2/c3-Joint2:23",
        "PRM:/r5/c1-Joint2:51", "PRM:/r5/c1/c2-Joint2:52", "PRM:/r5/c1/c2/c3-Joint2:53",
        "PRM:/r3/c1-Joint2:31", "PRM:/r3/c1/c2-Joint2:32", "PRM:/r3/c1/c2/c3-Joint2:33"};

    JointBank() {
        for (std::size_t i = 0; i < kJointCount; ++i) {
            joints_[i].locator = kLocators[i];
        }
    }

    // Primitive ids are the joint's index plus this base, so that 0 and -1 never name a joint.
    static constexpr int32_t kFirstPrimitiveId = 0x100;

    std::optional<std::size_t> IndexOfLocator(std::string_view locator) const {
        for (std::size_t i = 0; i < kJointCount; ++i) {
            if (kLocators[i] == locator) {
                return i;
            }
        }
        return std::nullopt;
    }
    static std::optional<std::size_t> IndexOfPrimitive(int32_t primitiveId) {
        const int64_t index = int64_t{primitiveId} - kFirstPrimitiveId;
        if (index < 0 || index >= static_cast<int64_t>(kJointCount)) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(index);
    }
    static int32_t PrimitiveIdOf(std::size_t index) {
        return kFirstPrimitiveId + static_cast<int32_t>(index);
    }

    Joint& operator[](std::size_t index) { return joints_[index]; }
    const Joint& operator[](std::size_t index) const { return joints_[index]; }

  private:
    std::array<Joint, kJointCount> joints_;
};

}  // namespace host
