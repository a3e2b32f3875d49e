// Joints and command vectors: opening a joint, its servo, its reading, and the shared-memory
// records that carry commands to the effector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "command_vector_data.h"
#include "runtime/vstatus.h"

// One joint reading as received.
struct VJointValue {
    int32_t value;  // joint angle in micro-radians
    int32_t further[3];
};
static_assert(sizeof(VJointValue) == 16);
static_assert(offsetof(VJointValue, further) == 4);

namespace VELOR {

enum PrimitiveCode : int32_t {
    kStartJointServo = 8,
    kConfigureJointServo = 11,
    kReadJointValue = 14,
};

// The payload of a servo configuration: the joint's primitive id and six 16-bit values.
struct ServoParameters {
    int32_t id;
    uint16_t parameter[6];
};
static_assert(sizeof(ServoParameters) == 16);
static_assert(offsetof(ServoParameters, parameter) == 4);

// Failed to create or share a command vector region.
inline constexpr VStatus kCommandVectorFailed = 5;
// Larger records than this would not fit the record's 32-bit offsets.
inline constexpr int32_t kMaxInfoRecords = 1 << 20;

VStatus OpenPrimitive(const char* locator, int32_t* id);
VStatus StartJointServo(int32_t id);
VStatus ConfigureJointServo(int32_t id, uint16_t p1, uint16_t p2, uint16_t p3, uint16_t p4,
                            uint16_t p5, uint16_t p6);
// Fills `record` whatever the status; after a failure its words mean nothing.
VStatus ReadJointValue(int32_t id, VJointValue* record);
// A record with `infoCount` info records at the start of a fresh region of whole pages. A count
// outside 0..kMaxInfoRecords or a missing out pointer gives 4 and creates nothing.
VStatus NewCommandVectorData(int32_t infoCount, int32_t* regionId, VCommandVectorData** record);

}  // namespace VELOR
