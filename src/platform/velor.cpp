/*
 * Wraps the virtual robot's primitives as plain functions and creates the shared memory that
 * carries joint commands. The primitive calls pass their arguments to virtualRobotProxy() and
 * return its status. NewCommandVectorData() makes a page-rounded region, allows others to attach
 * to it and lays out an empty record at its start.
 */
#include "velor.h"

#include <cstring>

#include "runtime/kernel_services.h"
#include "system_log.h"
#include "system_object_proxy.h"
#include "virtual_robot_proxy.h"

namespace VELOR {
namespace {

constexpr std::size_t kFallbackPageSize = 4096;

// Rounds up to whole pages: 352 bytes with 4096-byte pages gives 351 / 4096 + 1 = 1 page. The size
// must be at least 1, or the subtraction wraps; the 192-byte header sees to that here.
std::size_t PageRounded(std::size_t size) {
    std::size_t page = 0;
    if (kernel::GetPageSize(&page) != 0 || page == 0) {
        page = kFallbackPageSize;
    }
    return ((size - 1) / page + 1) * page;
}

void WriteCreationValues(VCommandVectorData& record, int32_t regionId, std::size_t regionSize,
                         int32_t infoCount) {
    VCommandVectorHeader& header = record.header;
    header.regionId = regionId;
    header.reserved0 = 0;
    header.recordOffset = 0;
    // This is the page-rounded size, not the bytes the record uses.
    header.regionSize = static_cast<int32_t>(regionSize);
    header.kind = VCommandVectorData::kKind;
    header.infoOffset = sizeof(VCommandVectorHeader);
    header.infoSize = VCommandVectorData::kInfoSize;
    // Must be set before the loop below: GetInfo() checks its index against this field and returns
    // null for an index beyond it, and the loop dereferences the result unchecked.
    header.infoCount = infoCount;
    header.dataInUse = 0;
    header.reserved1 = -1;
    std::memset(header.reserved2, 0, sizeof header.reserved2);
    // Data starts behind the last info record: with 2 info records at 192 + 64 = 256, so that
    // block 0 has offset 256 and block 1 has 384.
    const std::size_t firstData =
        VCommandVectorData::RecordSize(0) +
        VCommandVectorData::kInfoSize * static_cast<std::size_t>(infoCount);
    for (int32_t i = 0; i < infoCount; ++i) {
        VCommandInfo& info = *record.GetInfo(i);
        info.type = 0;
        info.primitiveId = -1;
        info.reserved0 = -1;
        info.frameCount = 0;
        info.frameSize = sizeof(VCommandFrame);
        // An offset rather than a pointer, since another process may map the region at a different
        // address.
        info.dataOffset = static_cast<int32_t>(firstData + VCommandVectorData::kDataSize *
                                                               static_cast<std::size_t>(i));
        info.dataSize = VCommandVectorData::kDataSize;
    }
}

}  // namespace

VStatus OpenPrimitive(const char* locator, int32_t* id) {
    return virtualRobotProxy().OpenPrimitive(locator, id);
}

VStatus StartJointServo(int32_t id) {
    // The payload is the id alone, and no reply data is asked for.
    return virtualRobotProxy().CallPrimitive(kStartJointServo, &id, sizeof id, nullptr, 0);
}

VStatus ConfigureJointServo(int32_t id, uint16_t p1, uint16_t p2, uint16_t p3, uint16_t p4,
                            uint16_t p5, uint16_t p6) {
    const ServoParameters payload{id, {p1, p2, p3, p4, p5, p6}};
    return virtualRobotProxy().CallPrimitive(kConfigureJointServo, &payload, sizeof payload,
                                             nullptr, 0);
}

VStatus ReadJointValue(int32_t id, VJointValue* record) {
    if (record == nullptr) {
        return kVStatusBadArgument;
    }
    // Zeroed first, then copied out whatever the status, so the caller's record is overwritten
    // even when the call fails.
    VJointValue received{};
    const VStatus status = virtualRobotProxy().CallPrimitive(kReadJointValue, &id, sizeof id,
                                                             &received, sizeof received);
    *record = received;
    return status;
}

VStatus NewCommandVectorData(int32_t infoCount, int32_t* regionId, VCommandVectorData** record) {
    // Both output pointers are checked before any region is created. A count of 0 is accepted and
    // gives a record with a header only.
    if (infoCount < 0 || infoCount > kMaxInfoRecords || regionId == nullptr || record == nullptr) {
        return kVStatusBadArgument;
    }
    // For 2 info records this is 192 + 2 * 160 = 512 bytes, which becomes 4096 with pages of that
    // size.
    const std::size_t size =
        PageRounded(VCommandVectorData::RecordSize(static_cast<std::size_t>(infoCount)));
    void* base = nullptr;
    if (const int32_t result = kernel::NewSharedMemoryRegion(size, regionId, &base)) {
        SystemLog(1, "%s : %s %d", "VELOR::NewCommandVectorData()", "NewSharedMemoryRegion() error",
                  result);
        return kCommandVectorFailed;
    }
    // Uses the id that the creation call has just written through regionId.
    if (const int32_t result = kernel::AllowToAttachMemoryRegion(*regionId, 2)) {
        SystemLog(1, "%s : %s %d", "VELOR::NewCommandVectorData()",
                  "AllowToAttachMemoryRegion() error", result);
        return kCommandVectorFailed;
    }
    *record = static_cast<VCommandVectorData*>(base);
    // Reached only when both kernel calls succeeded; on failure the caller's record pointer is
    // left unchanged.
    WriteCreationValues(**record, *regionId, size, infoCount);
    return kVStatusOK;
}

}  // namespace VELOR
