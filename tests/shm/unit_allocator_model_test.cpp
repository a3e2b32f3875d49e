// The unit allocator driven by random requests and releases: a released unit serves only a later
// request of the same length, the most recently released first; every other request gets fresh
// memory that overlaps no unit handed out or waiting for reuse and lies inside its region.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "booted_shm.h"
#include "shm/shm_unit_allocator.h"

namespace {

struct Unit {
    ShmUnitHeader* header;
    uint64_t length;
};

// Offsets count from the start of a region, so only units of the same region can collide. The
// ranges are half-open: lengths of 120 at offsets 0 and 120 touch but do not overlap, because 120
// < 0 + 120 is false.
bool Overlap(const Unit& a, const Unit& b) {
    return a.header->regionId == b.header->regionId &&
           a.header->offset < b.header->offset + b.length &&
           b.header->offset < a.header->offset + a.length;
}

using UnitAllocatorModelTest = BootedShm;

TEST_F(UnitAllocatorModelTest, RandomRequestsAndReleasesKeepReuseByLengthNewestFirst) {
    // Several sizes share one length, so a unit can come back for a different request: 97, 100 and
    // 104 all give 120, and 1009 and 2032 both give 2048.
    const std::size_t sizes[] = {0, 1, 8, 9, 97, 100, 104, 105, 992, 1008, 1009, 2032, 3000, 5000};
    std::vector<Unit> live;
    std::map<uint64_t, std::vector<Unit>> released;  // by length, newest last
    // The fixed seed repeats the same sequence on each run, so a step number in a failure message
    // can be reached again.
    std::mt19937 random(7);

    for (int step = 0; step < 1500; ++step) {
        // An empty list forces a request, which also keeps the modulo by live.size() below from
        // dividing by zero.
        if (live.empty() || random() % 3 != 0) {
            const std::size_t n = sizes[random() % std::size(sizes)];
            const uint64_t length = UnitLength(n);
            ShmUnitHeader* header = unitAllocator->AllocateUnit(n);
            ASSERT_NE(header, nullptr) << step;
            const Unit unit{header, length};
            auto& sameLength = released[length];
            if (!sameLength.empty()) {
                ASSERT_EQ(header, sameLength.back().header)
                    << "newest released unit, step " << step;
                sameLength.pop_back();
            } else {
                for (const Unit& other : live) {
                    ASSERT_FALSE(Overlap(unit, other)) << "overlaps a live unit, step " << step;
                }
                for (const auto& [otherLength, units] : released) {
                    for (const Unit& other : units) {
                        ASSERT_FALSE(Overlap(unit, other))
                            << "overlaps a released unit, step " << step;
                    }
                }
                // Fresh memory is measured against the region's mapped view: the header must lie
                // at its own recorded offset, and the whole rounded length, not just the requested
                // bytes, must end within the view.
                void* base = nullptr;
                std::size_t viewSize = 0;
                ASSERT_TRUE(Kernel().Regions().ViewOf(object_, header->regionId, &base, &viewSize));
                ASSERT_EQ(reinterpret_cast<char*>(header) - static_cast<char*>(base),
                          static_cast<std::ptrdiff_t>(header->offset));
                ASSERT_LE(header->offset + length, viewSize) << step;
            }
            // The header records the request, not the rounded length, so reuse must rewrite it: a
            // unit of length 120 holds 113 for a request of 97 and 120 for one of 104.
            ASSERT_EQ(header->size, n + kShmUnitHeaderSize) << step;
            ASSERT_EQ(header->reserved, 0u);
            live.push_back(unit);
        } else {
            const std::size_t at = random() % live.size();
            unitAllocator->ReleaseUnit(live[at].header);
            // The copy comes before the erase, which shifts later units down and would leave
            // another unit at this index.
            released[live[at].length].push_back(live[at]);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
}

}  // namespace
