// The typed wrappers over the gate table, with gates that refuse.
#include "runtime/kernel_services.h"

#include <gtest/gtest.h>

#include "runtime/kernel_gate_table.h"

namespace {

// The gate table is a global, so it is emptied before and after each test; a gate left behind
// would answer calls in other tests.
class SendForReplyWrapperTest : public testing::Test {
  protected:
    void SetUp() override { kernelGateTable = KernelGateTable{}; }
    void TearDown() override { kernelGateTable = KernelGateTable{}; }
};

TEST_F(SendForReplyWrapperTest, ARefusedSendLeavesTheHandleUnset) {
    struct Case {
        const char* what;
        KernelGate gate;
    };
    // The three rows cover each state the handle can be in after a failure: no gate ran, the gate
    // left it alone, or the gate wrote {41, 42} and then refused. Only a wrapper that resets the
    // handle on failure passes the last one.
    const Case cases[] = {
        {"no gate", nullptr},
        {"refused, handle untouched", [](KernelWord, KernelWord, auto&) { return -7; }},
        {"refused after writing the handle",
         [](KernelWord, KernelWord, auto& a) {
             *reinterpret_cast<ReplyHandle*>(a[4]) = ReplyHandle{{41, 42}};
             return -7;
         }},
    };
    for (const Case& c : cases) {
        kernelGateTable.gate[static_cast<int>(Gate::SendForReply)] = c.gate;
        // Starts with values that are not the unset ones, so a handle that is merely left alone
        // fails the check.
        ReplyHandle handle{{5, 6}};
        EXPECT_NE(kernel::SendForReply(3, 1, "q", 1, &handle), 0) << c.what;
        // An unset handle is {-1, 0}, whatever the reason for the failure.
        EXPECT_EQ(handle.word[0], -1) << c.what;
        EXPECT_EQ(handle.word[1], 0) << c.what;
    }
}

TEST_F(SendForReplyWrapperTest, AnAcceptedSendKeepsTheKernelsHandle) {
    kernelGateTable.gate[static_cast<int>(Gate::SendForReply)] = [](KernelWord, KernelWord,
                                                                    auto& a) {
        *reinterpret_cast<ReplyHandle*>(a[4]) = ReplyHandle{{41, 42}};
        return 0;
    };
    ReplyHandle handle{{5, 6}};
    EXPECT_EQ(kernel::SendForReply(3, 1, "q", 1, &handle), 0);
    // On success the handle must pass through unchanged, so the reset may not touch it when the
    // gate returns 0.
    EXPECT_EQ(handle.word[0], 41);
    EXPECT_EQ(handle.word[1], 42);
}

}  // namespace
