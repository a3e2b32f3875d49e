// Planned faults fire on exactly the use they name, counted from when they were planned (or from
// the object's first call for an n-th call), once, and for that object and call only.
#include "kernel/fault_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using host::FaultPlan;

// The status of each of `count` uses of Send by object 3.
std::vector<std::optional<int32_t>> SendUses(FaultPlan& plan, int count) {
    std::vector<std::optional<int32_t>> statuses;
    for (int i = 0; i < count; ++i) {
        statuses.push_back(plan.UseGate(3, Gate::Send));
    }
    return statuses;
}

TEST(FaultPlanTest, AGateFailsOnItsNthUseAfterThePlanOnly) {
    FaultPlan plan;
    SendUses(plan, 2);  // uses before the plan do not count
    plan.FailGate(3, Gate::Send, 2, -7);
    plan.FailGate(3, Gate::Send, 4, -8);
    plan.FailGate(3, Gate::Send, 4, -2);  // the same use planned again: the new status
    EXPECT_EQ(plan.UseGate(4, Gate::Send), std::nullopt) << "another object";
    EXPECT_EQ(plan.UseGate(3, Gate::Reply), std::nullopt) << "another gate";
    EXPECT_EQ(SendUses(plan, 5), (std::vector<std::optional<int32_t>>{
                                     std::nullopt, -7, std::nullopt, -2, std::nullopt}));
    EXPECT_EQ(plan.CallsOf(3), 8u);
    EXPECT_EQ(plan.CallsOf(4), 1u);
    EXPECT_EQ(plan.CallsOf(99), 0u);
}

TEST(FaultPlanTest, SystemCallsAreCountedByClassAndFunction) {
    FaultPlan plan;
    plan.FailSystemCall(3, 2, 5, 2, -7);
    EXPECT_EQ(plan.UseSystemCall(3, 2, 5), std::nullopt);
    EXPECT_EQ(plan.UseSystemCall(3, 2, 6), std::nullopt);
    EXPECT_EQ(plan.UseSystemCall(3, 1, 5), std::nullopt);
    EXPECT_EQ(plan.UseSystemCall(3, 2, 5), -7);
    EXPECT_EQ(plan.UseSystemCall(3, 2, 5), std::nullopt) << "once";
}

TEST(FaultPlanTest, TheNthCallCountsEveryCallFromTheFirstAndWinsOverAGateUse) {
    FaultPlan plan;
    plan.UseGate(3, Gate::Reply);
    plan.FailNthCall(3, 1, -5);  // already made: never fires
    plan.FailNthCall(3, 3, -8);
    plan.FailGate(3, Gate::Send, 1, -7);  // the same use as call 3
    EXPECT_EQ(plan.UseSystemCall(3, 2, 5), std::nullopt);
    EXPECT_EQ(plan.UseGate(3, Gate::Send), -8);
    EXPECT_EQ(SendUses(plan, 3), (std::vector<std::optional<int32_t>>(3, std::nullopt)));
}

}  // namespace

namespace {

// Whichever is planned first, a gate use and an n-th call that fall on the same use give the n-th
// call's status, and both plans are spent.
TEST(FaultPlanTest, TheNthCallWinsOverAGateUseInEitherOrderOfPlanning) {
    for (const bool gateFirst : {false, true}) {
        FaultPlan plan;
        if (gateFirst) {
            plan.FailGate(3, Gate::Send, 2, -7);
        }
        plan.FailNthCall(3, 2, -8);
        if (!gateFirst) {
            plan.FailGate(3, Gate::Send, 2, -7);
        }
        EXPECT_EQ(SendUses(plan, 3),
                  (std::vector<std::optional<int32_t>>{std::nullopt, -8, std::nullopt}))
            << (gateFirst ? "gate planned first" : "n-th call planned first");
    }
}

}  // namespace
