/*
 * Takes ids from a fresh pool until none is left and gives some back, checking that ids in use
 * differ, that neither 0 nor -1 is handed out, and that an id not in use is refused.
 */
#include "platform/request_id_pool.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(RequestIDPoolTest, HandsOutThirtyTwoDistinctIdsThenNone) {
    RequestIDPool pool;
    std::set<int32_t> ids;
    for (int i = 0; i < RequestIDPool::kCapacity; ++i) {
        const int32_t id = pool.TakeID();
        EXPECT_NE(id, -1);
        EXPECT_NE(id, 0);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 32u);
    EXPECT_EQ(pool.TakeID(), RequestIDPool::kNoID);
    EXPECT_EQ(pool.GiveBackID(*ids.begin()), 0);
    EXPECT_EQ(pool.TakeID(), *ids.begin()) << "a given-back id is free again";
}

TEST(RequestIDPoolTest, GivesBackOnlyIdsInUse) {
    RequestIDPool pool;
    const int32_t first = pool.TakeID();
    const int32_t second = pool.TakeID();
    EXPECT_EQ(pool.GiveBackID(second), 0);
    EXPECT_EQ(pool.GiveBackID(second), RequestIDPool::kNotInUse);
    EXPECT_EQ(pool.GiveBackID(12345), RequestIDPool::kNotInUse);
    EXPECT_EQ(pool.GiveBackID(first), 0);
    // Given-back ids go to the end of the free list.
    EXPECT_NE(pool.TakeID(), first);
}

}  // namespace
