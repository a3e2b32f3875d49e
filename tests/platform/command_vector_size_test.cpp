// The region a command vector record gets: its record size (192 bytes and 160 per info record)
// raised to whole pages, up to the largest info count allowed.
#include <gtest/gtest.h>

#include "kernel/shared_memory.h"
#include "platform/velor.h"
#include "platform_world.h"

namespace {

TEST(CommandVectorSizeTest, RecordsTakeWholePagesByInfoCount) {
    const struct {
        int32_t infoCount;
        std::size_t regionSize;
    } cases[] = {
        {0, 4096},
        {1, 4096},
        {12, 4096},
        {24, 4096},  // 4032 bytes
        {25, 8192},  // 4192 bytes
        {30, 8192},
        {50, 8192},  // 8192 bytes: exactly two pages
        {51, 12288},
        {178, 28672},  // 28672 bytes: exactly seven pages
        {VELOR::kMaxInfoRecords,
         (192 + 160 * std::size_t{VELOR::kMaxInfoRecords} + 4095) / 4096 * 4096},
    };
    PlatformWorld world;
    const host::ObjectId self = world.Boot();
    ASSERT_EQ(host::SharedMemory::PageSize(), 4096u);
    for (const auto& c : cases) {
        int32_t region = -1;
        VCommandVectorData* record = nullptr;
        ASSERT_EQ(VELOR::NewCommandVectorData(c.infoCount, &region, &record), 0) << c.infoCount;
        void* base = nullptr;
        std::size_t size = 0;
        ASSERT_TRUE(world.Kernel().Regions().ViewOf(self, region, &base, &size));
        EXPECT_EQ(size, c.regionSize) << c.infoCount;
        EXPECT_EQ(static_cast<std::size_t>(record->header.regionSize), c.regionSize) << c.infoCount;
        EXPECT_EQ(record->header.infoCount, c.infoCount);
        ASSERT_EQ(world.Kernel().DeleteSharedMemoryRegion(self, region), 0);
    }
    int32_t region = -1;
    VCommandVectorData* record = nullptr;
    EXPECT_EQ(VELOR::NewCommandVectorData(VELOR::kMaxInfoRecords + 1, &region, &record), 4);
}

}  // namespace
