// Units that fill a region exactly: the last fitting unit leaves a free tail of at least one
// header inside the region, and the next unit opens a new region at offset 0.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <vector>

#include "booted_shm.h"
#include "shm/shm_unit_allocator.h"

namespace {

struct Placement {
    int region;  // order in which the allocator created the region, from 0
    uint32_t offset;
};

struct FillCase {
    const char* name;
    std::vector<std::size_t> requests;
    std::vector<Placement> expected;
};
// Printed by its name, so the test's listed name holds no addresses.
void PrintTo(const FillCase& c, std::ostream* out) {
    *out << c.name;
}

class UnitAllocatorFillTest : public BootedShm, public testing::WithParamInterface<FillCase> {};

TEST_P(UnitAllocatorFillTest, PlacesUnitsAndKeepsEveryFreeTailInsideItsRegion) {
    const FillCase& c = GetParam();
    std::map<int32_t, int> regionOrder;
    std::map<int32_t, const ShmUnitHeader*> lastUnit;
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
        const ShmUnitHeader* unit = unitAllocator->AllocateUnit(c.requests[i]);
        ASSERT_NE(unit, nullptr) << i;
        regionOrder.emplace(unit->regionId, static_cast<int>(regionOrder.size()));
        EXPECT_EQ(regionOrder[unit->regionId], c.expected[i].region) << "unit " << i;
        EXPECT_EQ(unit->offset, c.expected[i].offset) << "unit " << i;
        lastUnit[unit->regionId] = unit;
    }

    // Behind the last unit of each region lies that region's free tail.
    for (const auto& [regionId, unit] : lastUnit) {
        void* base = nullptr;
        std::size_t viewSize = 0;
        ASSERT_TRUE(Kernel().Regions().ViewOf(object_, regionId, &base, &viewSize));
        const uint64_t tailOffset = unit->offset + UnitLength(unit->size - kShmUnitHeaderSize);
        ASSERT_LE(tailOffset + kShmUnitHeaderSize, viewSize) << "tail header past the region";
        const auto* tail =
            reinterpret_cast<const ShmUnitHeader*>(static_cast<const char*>(base) + tailOffset);
        EXPECT_EQ(tail->regionId, regionId);
        EXPECT_EQ(tail->offset, tailOffset);
        EXPECT_GE(tail->size, kShmUnitHeaderSize);
        EXPECT_LE(tailOffset + tail->size, viewSize);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ExactFits, UnitAllocatorFillTest,
    testing::Values(
        // 1024-byte units: three fit, the fourth would leave no room for the tail's header.
        FillCase{"Kibibyte",
                 {1008, 1008, 1008, 1008, 1008},
                 {{0, 0}, {0, 1024}, {0, 2048}, {1, 0}, {1, 1024}}},
        FillCase{"TwoKibibytes", {2032, 2032, 2032}, {{0, 0}, {1, 0}, {2, 0}}},
        // 1009 bytes round up to the same 2048-byte length.
        FillCase{"RoundedToTwoKibibytes", {1009, 2032}, {{0, 0}, {1, 0}}},
        // A 1008-byte unit after three of 1024 leaves exactly one header: it still fits.
        FillCase{"LeavesExactlyAHeader",
                 {1008, 1008, 1008, 992, 8},
                 {{0, 0}, {0, 1024}, {0, 2048}, {0, 3072}, {1, 0}}},
        // A unit of a whole page gets a region of its own with a bare header behind it.
        FillCase{"WholePage", {4080, 8}, {{0, 0}, {1, 0}}}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

}  // namespace
