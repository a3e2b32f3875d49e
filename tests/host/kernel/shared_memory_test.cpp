// Shared-memory regions: own addresses per object, attach rules and lifetimes.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "kernel/kernel.h"
#include "memory_map.h"

namespace {

// Gives each test two objects and one region of 100 bytes made by the first, then attaches,
// detaches and deletes it as one or the other and checks addresses, page protections, statuses and
// records. Another object can attach only after the creator allows it, and the mode given then
// decides whether its view is writable. Detaching ends an attachment but leaves the mapping in
// place while the region exists, and a deleted region lasts until its last attachment goes.
class SharedMemoryTest : public testing::Test {
  protected:
    // The objects are added in this order because the capture test expects Creator to have id 1
    // and Other id 2. EXPECT is used since a fatal assertion returns from the function, which a
    // constructor does not permit.
    SharedMemoryTest() {
        kernel_.SetLog(&log_);
        kernel_.CaptureLog().SetStream(&capture_);
        creator_ = kernel_.AddBuiltin("Creator", creatorObject_);
        other_ = kernel_.AddBuiltin("Other", otherObject_);
        EXPECT_EQ(kernel_.NewSharedMemoryRegion(creator_, 100, 2, &region_, &base_), 0);
    }
    // Declared before kernel_, so these streams are destroyed after the kernel that was given
    // pointers to them.
    std::ostringstream log_, capture_;
    host::Kernel kernel_;
    host::CallbackObject creatorObject_, otherObject_;
    host::ObjectId creator_ = 0, other_ = 0;
    int32_t region_ = 0;
    void* base_ = nullptr;
};

TEST_F(SharedMemoryTest, RegionsArePageRoundedAndSeenAtAnotherAddressByAnAttacher) {
    void* view = nullptr;
    EXPECT_EQ(kernel_.AttachMemoryRegion(other_, region_, &view), host::kNotPermitted);
    EXPECT_NE(log_.str().find("has not allowed attaching"), std::string::npos);
    ASSERT_EQ(kernel_.AllowToAttachMemoryRegion(creator_, region_, 1), 0);
    ASSERT_EQ(kernel_.AttachMemoryRegion(other_, region_, &view), 0);
    EXPECT_NE(view, base_);
    // Offset 4000 lies beyond the 100 bytes asked for but inside the page they were rounded up to:
    // the text and its terminator end at 4007, below 4096. Reading it through the other address
    // shows that both views share the same memory.
    std::strcpy(static_cast<char*>(base_) + 4000, "shared");
    EXPECT_STREQ(static_cast<char*>(view) + 4000, "shared");
    void* again = nullptr;
    std::size_t size = 0;
    // A repeated attach returns the existing view and adds no second mapping.
    ASSERT_EQ(kernel_.AttachMemoryRegion(other_, region_, &again, &size), 0);
    EXPECT_EQ(again, view);
    EXPECT_EQ(size, host::SharedMemory::PageSize());  // the view's length, rounded as created
}

TEST_F(SharedMemoryTest, AttachModeOneLetsOthersReadAndModeTwoLetsThemWrite) {
    void* view = nullptr;
    ASSERT_EQ(kernel_.AllowToAttachMemoryRegion(creator_, region_, 1), 0);
    ASSERT_EQ(kernel_.AttachMemoryRegion(other_, region_, &view), 0);
    EXPECT_EQ(ProtectionOf(view), "r--s") << "no peer writes into the creator's bookkeeping";
    EXPECT_EQ(ProtectionOf(base_), "rw-s");

    int32_t writable = 0;
    void* writableBase = nullptr;
    // A second region lets mode 2 be tested on a first attach, apart from the read-only view
    // above.
    ASSERT_EQ(kernel_.NewSharedMemoryRegion(creator_, 100, 2, &writable, &writableBase), 0);
    ASSERT_EQ(kernel_.AllowToAttachMemoryRegion(creator_, writable, 2), 0);
    ASSERT_EQ(kernel_.AttachMemoryRegion(other_, writable, &view), 0);
    EXPECT_EQ(ProtectionOf(view), "rw-s");
    EXPECT_EQ(kernel_.AllowToAttachMemoryRegion(creator_, writable, 3), host::kBadArgument);
}

// The creator needs no permission for its own region, so no allow call comes first, and it gets
// back the address it received at creation.
TEST_F(SharedMemoryTest, AttachingOnesOwnRegionYieldsTheCreatorMapping) {
    void* view = nullptr;
    ASSERT_EQ(kernel_.AttachMemoryRegion(creator_, region_, &view), 0);
    EXPECT_EQ(view, base_);
}

TEST_F(SharedMemoryTest, DetachKeepsTheViewMappedWhileTheRegionExists) {
    kernel_.AllowToAttachMemoryRegion(creator_, region_, 1);
    void* view = nullptr;
    kernel_.AttachMemoryRegion(other_, region_, &view);
    EXPECT_EQ(kernel_.DetachMemoryRegion(other_, region_), 0);
    std::strcpy(static_cast<char*>(base_), "still");
    EXPECT_STREQ(static_cast<char*>(view), "still") << "no detach pulls memory from live data";
    // The attachment is gone although the memory is still mapped, so a second detach finds nothing
    // to end.
    EXPECT_EQ(kernel_.DetachMemoryRegion(other_, region_), host::kNoSuchRegion);
    void* again = nullptr;
    // The permission given before the first attach still holds, so no new allow call is needed.
    kernel_.AttachMemoryRegion(other_, region_, &again);
    EXPECT_EQ(again, view) << "a later attach gets the same address back";
}

TEST_F(SharedMemoryTest, OnlyTheCreatorDeletesAndAttachedViewsOutliveTheDelete) {
    kernel_.AllowToAttachMemoryRegion(creator_, region_, 2);
    void* view = nullptr;
    kernel_.AttachMemoryRegion(other_, region_, &view);
    // Mode 2 grants writing but not deletion, which stays with the creator.
    EXPECT_EQ(kernel_.DeleteSharedMemoryRegion(other_, region_), host::kNotPermitted);
    EXPECT_NE(log_.str().find("only the creator may delete"), std::string::npos);
    ASSERT_EQ(kernel_.DeleteSharedMemoryRegion(creator_, region_), 0);
    std::strcpy(static_cast<char*>(view), "kept");  // the attacher still has its attachment
    void* late = nullptr;
    // After the delete the region takes no new attach, even from the object that still has a view.
    // It counts as one region until that view is detached.
    EXPECT_EQ(kernel_.AttachMemoryRegion(other_, region_, &late), host::kNoSuchRegion);
    EXPECT_EQ(kernel_.Regions().RegionCount(), 1u);
    EXPECT_EQ(kernel_.DetachMemoryRegion(other_, region_), 0);
    EXPECT_EQ(kernel_.Regions().RegionCount(), 0u) << "the last view took the region with it";
    // Right after the region it last looked at went, no lookup finds it any more, not even with
    // a new region in the memory the old one's record had.
    int32_t next = 0;
    ASSERT_EQ(kernel_.NewSharedMemoryRegion(creator_, 100, 2, &next, &late), 0);
    std::size_t size = 0;
    // The old id must not lead to the new region, whose own id is looked up successfully at the
    // end.
    EXPECT_FALSE(kernel_.Regions().ViewOf(creator_, region_, &late, &size));
    EXPECT_EQ(kernel_.AttachMemoryRegion(creator_, region_, &late), host::kNoSuchRegion);
    EXPECT_EQ(kernel_.DetachMemoryRegion(creator_, region_), host::kNoSuchRegion);
    EXPECT_TRUE(kernel_.Regions().ViewOf(creator_, next, &late, &size));
}

TEST_F(SharedMemoryTest, UnknownRegionsAndBadArgumentsAreRefused) {
    void* view = nullptr;
    EXPECT_EQ(kernel_.AttachMemoryRegion(other_, 999, &view), host::kNoSuchRegion);
    EXPECT_EQ(kernel_.DetachMemoryRegion(other_, 999), host::kNoSuchRegion);
    EXPECT_EQ(kernel_.DeleteSharedMemoryRegion(creator_, 999), host::kNoSuchRegion);
    // The region exists, so this refusal is about the caller: only its creator may allow
    // attaching.
    EXPECT_EQ(kernel_.AllowToAttachMemoryRegion(other_, region_, 1), host::kNotPermitted);
    int32_t id = 0;
    // An empty region is refused as a bad argument and is not rounded up to a page.
    EXPECT_EQ(kernel_.NewSharedMemoryRegion(creator_, 0, 2, &id, &view), host::kBadArgument);
}

TEST_F(SharedMemoryTest, RegionEventsAreCaptured) {
    kernel_.AllowToAttachMemoryRegion(creator_, region_, 1);
    void* view = nullptr;
    kernel_.AttachMemoryRegion(other_, region_, &view);
    kernel_.DetachMemoryRegion(other_, region_);
    kernel_.DeleteSharedMemoryRegion(creator_, region_);
    const std::string rid = std::to_string(region_);
    // The allow call leaves no record, so attach directly follows create. The size is 4096 because
    // 100 bytes round up to one page, which presumes pages of 4 KiB.
    const std::string expected =
        "{\"event\":\"object\",\"oid\":1,\"name\":\"Creator\"}\n"
        "{\"event\":\"object\",\"oid\":2,\"name\":\"Other\"}\n"
        "{\"event\":\"region_create\",\"oid\":1,\"rid\":" +
        rid +
        ",\"size\":4096}\n"
        "{\"event\":\"region_attach\",\"oid\":2,\"rid\":" +
        rid +
        ",\"size\":4096}\n"
        "{\"event\":\"region_detach\",\"oid\":2,\"rid\":" +
        rid +
        ",\"size\":4096}\n"
        "{\"event\":\"region_delete\",\"oid\":1,\"rid\":" +
        rid + ",\"size\":4096}\n";
    EXPECT_EQ(capture_.str(), expected);
}

}  // namespace
