// Writes well-formed command vector records for tests, in the layout objects fill.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>

#include "robot/joint_bank.h"
#include "wire/command_vector_records.h"

namespace effector_test {

using host::effector::CommandInfo;
using host::effector::CommandVectorHeader;

inline constexpr int32_t kJoints = 12;
inline constexpr int32_t kFrames = 16;
inline constexpr std::size_t kRecordSize = 192 + 160 * kJoints;  // 2112

// Angle of frame k of joint j: a test's own choice.
using AngleOf = std::function<int32_t(int32_t joint, int32_t frame)>;

inline CommandVectorHeader* HeaderOf(std::span<uint8_t> record) {
    return reinterpret_cast<CommandVectorHeader*>(record.data());
}
inline CommandInfo* InfoOf(std::span<uint8_t> record, int32_t i) {
    return reinterpret_cast<CommandInfo*>(record.data() + 192 + 32 * i);
}

// `record` is at least kRecordSize bytes at `offset` in region `regionId` of `regionSize` bytes.
inline void WriteRecord(std::span<uint8_t> record, int32_t regionId, int32_t offset,
                        int32_t regionSize, const AngleOf& angle) {
    std::memset(record.data(), 0, kRecordSize);
    CommandVectorHeader& header = *HeaderOf(record);
    header = CommandVectorHeader{regionId, 0,       offset,  regionSize, 1024, 192,
                                 32,       kJoints, kJoints, -1,         {},   {}};
    for (int32_t j = 0; j < kJoints; ++j) {
        const int32_t block = 192 + 32 * kJoints + 128 * j;
        *InfoOf(record, j) = CommandInfo{host::effector::kJointAngleCommand,
                                         host::JointBank::PrimitiveIdOf(j),
                                         -1,
                                         kFrames,
                                         8,
                                         block,
                                         128,
                                         0};
        for (int32_t k = 0; k < kFrames; ++k) {
            const int32_t value = angle(j, k);
            std::memcpy(record.data() + block + 8 * k, &value, sizeof value);
        }
    }
}

}  // namespace effector_test
