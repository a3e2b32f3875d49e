// The observer's data records, in-process over regions that describe nobody's memory.
#include "comm/data_manager.h"

#include <gtest/gtest.h>

#include "shm/rc_region.h"

namespace {

class DataManagerTest : public testing::Test {
  protected:
    // The region id equals the token, which keeps the records easy to tell apart. The manager
    // takes over the one reference of the new region, so a test that wants to use it afterwards
    // must retain it first.
    RCRegion* File(const ServiceEntry& key, int32_t token) {
        auto* region = new RCRegion(token, 0, nullptr, 0);
        data.Add(key, region, token);
        return region;
    }
    DataManager data;
    const ServiceEntry one{1, 5};
    const ServiceEntry two{2, 5};
};

TEST_F(DataManagerTest, TakesTheNewestRecordThatNobodyElseHolds) {
    File(one, 1);
    RCRegion* held = File(one, 2);
    File(two, 3);
    File(one, 4);
    // The count is now 2, so the record is not releasable although it is newer than token 1.
    held->Retain();

    data.Rewind();
    DataRecord taken = data.TakeReleasable(one);
    EXPECT_EQ(taken.token, 4);
    taken.region->Release();
    taken = data.TakeReleasable(one);
    EXPECT_EQ(taken.token, 1);  // 2 is passed over, 3 is the other subject's
    taken.region->Release();
    taken = data.TakeReleasable(one);
    EXPECT_EQ(taken.region, nullptr);
    EXPECT_EQ(taken.subjectKey, (ServiceEntry{-1, -1}));

    // Back to the manager's reference alone; after a rewind the record that was passed over is
    // found.
    held->Release();
    data.Rewind();
    taken = data.TakeReleasable(one);
    EXPECT_EQ(taken.token, 2);
    taken.region->Release();
    // Four were filed and 4, 1 and 2 taken, which leaves token 3 of the other subject.
    EXPECT_EQ(data.RecordCount(), 1u);
}

TEST_F(DataManagerTest, RemoveSubjectGivesItsReferencesBackAndKeepsTheCursorSound) {
    RCRegion* kept = File(one, 1);
    kept->Retain();
    File(two, 2);
    File(one, 3);
    data.Rewind();  // the cursor is on a record that goes
    // An unknown key must remove nothing.
    data.RemoveSubject({9, 9});
    EXPECT_EQ(data.RecordCount(), 3u);
    EXPECT_EQ(data.FindSender(kept), one);
    data.RemoveSubject(one);
    EXPECT_EQ(data.RecordCount(), 1u);
    // The test's own reference is what remains of two.
    EXPECT_EQ(kept->RefCount(), 1);
    EXPECT_EQ(data.FindSender(kept), (ServiceEntry{-1, -1}));
    const DataRecord taken = data.TakeReleasable(two);
    EXPECT_EQ(taken.token, 2);
    taken.region->Release();
    kept->Release();
}

TEST_F(DataManagerTest, ClearAllGivesEveryReferenceBack) {
    RCRegion* kept = File(one, 1);
    kept->Retain();
    File(two, 2);
    data.ClearAll();
    EXPECT_EQ(data.RecordCount(), 0u);
    // Of the two references the manager's is gone and the test's is left.
    EXPECT_EQ(kept->RefCount(), 1);
    kept->Release();
}

}  // namespace
