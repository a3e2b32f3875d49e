// A loaded object started through its prologue and driven through its lifecycle by the kernel.
#include <gtest/gtest.h>

#include <cstring>

#include "booted_object.h"
#include "capture_reader.h"
#include "memory_map.h"
#include "test_program.h"

namespace {

// Boots a test program's image as an object under a host kernel and checks its lifecycle answers,
// the kernel's log and capture, and what unloading takes down. The fixture's object_ holds the
// kernel and its output, while the program and the tests share Journal and NextStatuses, which
// SetUp resets so that one test's leavings don't reach the next. A test boots the object before
// driving it; a fault meant for the boot itself has to be armed earlier.
class LoaderTest : public testing::Test {
  protected:
    void SetUp() override {
        // object_ is a member, so it is constructed before SetUp runs; anything journalled by then
        // is dropped here too.
        test_program::Journal().clear();
        test_program::NextStatuses() = {};
    }
    BootedObject object_{test_program::Module()};
};

TEST_F(LoaderTest, AnswersEachLifecycleEventWithTheStatusItsDoOperationReturned) {
    object_.Boot();
    // Start, Stop and Destroy get different nonzero statuses, so an answer taken from the wrong
    // operation would show.
    test_program::NextStatuses() = {0, 3, 4, 5};
    EXPECT_EQ(object_.Lifecycle(host::LifecycleCode::Init), 0);
    EXPECT_EQ(object_.Lifecycle(host::LifecycleCode::Start), 3);
    EXPECT_EQ(object_.Lifecycle(host::LifecycleCode::Stop), 4);
    EXPECT_EQ(object_.Lifecycle(host::LifecycleCode::Destroy), 5);
    EXPECT_EQ(object_.Log(), "") << "every entry ended with ExitFromEntry";
}

TEST_F(LoaderTest, LifecycleEventsTravelAsCallsFromTheKernelWithEightByteAnswers) {
    const host::ObjectId id = object_.Boot();
    test_program::NextStatuses().destroy = 5;
    object_.Lifecycle(host::LifecycleCode::Destroy);
    // The capture's own format is the kernel test's: here only what the lines say.
    const std::vector<test_support::CaptureLine> lines =
        test_support::ReadCapture(object_.CaptureText());
    // One line for the object, one for the call and one for its reply; the indexing below relies
    // on this count.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].event, "object");
    EXPECT_EQ(lines[0].name, "TestObject");
    const test_support::CaptureLine& event = lines[1];
    EXPECT_EQ(event.event, "call");
    EXPECT_EQ(event.seq, 1);
    EXPECT_EQ(event.from, 0) << "from the kernel";
    EXPECT_EQ(event.to, id);
    EXPECT_EQ(event.sel, 3);
    // The message is 16 bytes: a 3 in the first, the same number as the selector, and zeros after
    // it.
    std::vector<uint8_t> destroy(16, 0);
    destroy[0] = 3;
    EXPECT_EQ(event.data, destroy);
    const test_support::CaptureLine& answer = lines[2];
    EXPECT_EQ(answer.event, "reply");
    EXPECT_EQ(answer.seq, 2);
    EXPECT_EQ(answer.from, id);
    EXPECT_EQ(answer.to, 0);
    // The reply names the call it answers by that call's sequence number, 1, and has the next
    // number, 2, itself.
    EXPECT_EQ(answer.re, 1);
    EXPECT_EQ(answer.data.size(), 8u);
    EXPECT_EQ(answer.Word(0), 2);
    EXPECT_EQ(answer.Word(4), 5) << "the status its destroy returned";
}

TEST_F(LoaderTest, UnloadRunsStaticDestructionInReverseOrder) {
    object_.Boot();
    // Drops what booting journalled, so the comparison below sees just what Unload ran.
    test_program::Journal().clear();
    object_.Kernel().Unload(object_.Id());
    const std::vector<std::string> expected = {"clear entry table", "destroy object", "destroy B",
                                               "destroy A"};
    EXPECT_EQ(test_program::Journal(), expected);
    EXPECT_EQ(object_.Kernel().SendLifecycle(object_.Id(), host::LifecycleCode::Init, nullptr),
              host::kUnknownObject);
}

TEST_F(LoaderTest, ASecondLoadOfARunningProgramImageIsRefused) {
    object_.Boot();
    test_program::Journal().clear();
    // This is the same module object_ was made from, and its first object is still loaded.
    EXPECT_EQ(object_.Kernel().Load(test_program::Module()), host::kNoObject);
    EXPECT_TRUE(test_program::Journal().empty()) << "nothing was built over the live object";
    EXPECT_NE(object_.Log().find("runs in that program image"), std::string::npos);
    EXPECT_EQ(object_.Lifecycle(host::LifecycleCode::Init), 0) << "the first keeps its gates";
}

TEST_F(LoaderTest, UnloadTakesTheObjectsViewsRegionsAndMemoryBlocksWithIt) {
    host::Kernel& kernel = object_.Kernel();
    host::CallbackObject peer;
    const host::ObjectId peerId = kernel.AddBuiltin("Peer", peer);
    const host::ObjectId id = object_.Boot();
    // Three regions cover the cases: peers belongs to the peer and is attached by the object,
    // shared is the reverse, and own belongs to the object and is attached by no one else.
    int32_t peers = 0, shared = 0, own = 0;
    void *peerBase = nullptr, *sharedBase = nullptr, *ownBase = nullptr, *view = nullptr;
    ASSERT_EQ(kernel.NewSharedMemoryRegion(peerId, 100, 2, &peers, &peerBase), 0);
    ASSERT_EQ(kernel.AllowToAttachMemoryRegion(peerId, peers, 1), 0);
    ASSERT_EQ(kernel.AttachMemoryRegion(id, peers, &view), 0);
    ASSERT_EQ(kernel.NewSharedMemoryRegion(id, 100, 2, &shared, &sharedBase), 0);
    ASSERT_EQ(kernel.AllowToAttachMemoryRegion(id, shared, 2), 0);
    // Overwrites the object's view of peers: from here on view is the peer's mapping of shared,
    // which the write after Unload depends on.
    ASSERT_EQ(kernel.AttachMemoryRegion(peerId, shared, &view), 0);
    ASSERT_EQ(kernel.NewSharedMemoryRegion(id, 100, 2, &own, &ownBase), 0);
    void* block = nullptr;
    ASSERT_EQ(kernel.NewMemoryBlock(id, 100, &block), 0);
    // Shows the block is mapped now; without this the empty answer after Unload would prove
    // nothing.
    ASSERT_NE(ProtectionOf(block), "");

    kernel.Unload(id);
    EXPECT_EQ(ProtectionOf(block), "") << "the memory block is unmapped";
    std::size_t size = 0;
    void* base = nullptr;
    EXPECT_FALSE(kernel.Regions().ViewOf(id, peers, &base, &size)) << "its view of others' goes";
    EXPECT_TRUE(kernel.Regions().ViewOf(peerId, peers, &base, &size));
    EXPECT_FALSE(kernel.Regions().ViewOf(peerId, own, &base, &size)) << "its unshared one goes";
    // Of the three regions, peers and shared remain, the second just because the peer still has it
    // attached.
    EXPECT_EQ(kernel.Regions().RegionCount(), 2u);
    std::strcpy(static_cast<char*>(view), "still mapped");  // the peer is still attached
    // With its owner gone, shared takes no new attachment, though the peer's existing view goes on
    // working until it detaches.
    EXPECT_EQ(kernel.AttachMemoryRegion(peerId, shared, &base), host::kNoSuchRegion);
    EXPECT_EQ(kernel.DetachMemoryRegion(peerId, shared), 0);
    EXPECT_EQ(kernel.Regions().RegionCount(), 1u) << "the last view took it with it";
}

TEST_F(LoaderTest, RefusedRegistrationLeavesTheObjectWithoutEntries) {
    // Has to be armed before Boot, since the registration it makes fail happens during the boot.
    object_.Kernel().Faults().FailSystemCall(1, kSysClassRuntime, kSysRegisterEntryTable, 1, 9);
    object_.Boot();
    EXPECT_EQ(object_.Lifecycle(host::LifecycleCode::Init), host::kUnknownSelector);
    EXPECT_NE(object_.Log().find("registered no entry table"), std::string::npos);
}

TEST_F(LoaderTest, AnEntryThatNeitherRepliesNorExitsIsReported) {
    object_.Boot();
    int32_t reply[2] = {2, 1};
    const int32_t message[4] = {};
    EXPECT_EQ(object_.Kernel().Call(host::kKernelObjectId, object_.Id(),
                                    test_program::kSilentSelector, message, 16, reply, 8),
              host::kNoAnswer);
    // The silent entry breaks two separate rules, and the log has to name both.
    EXPECT_NE(object_.Log().find("returned without ExitFromEntry"), std::string::npos);
    EXPECT_NE(object_.Log().find("returned without replying"), std::string::npos);
}

}  // namespace
