// The fixed-capacity list driven by random operations and compared after every step with a
// std::deque; every round ends by refilling the list to capacity, which walks the whole free chain.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>
#include <vector>

#include "platform/vlist.h"

namespace {

// Walks the links forwards. The largest list tested has 32 elements, so more than 64 means the
// links never reach the end, and the overlong result then differs from the model.
template <typename List>
std::vector<int> Elements(List& list) {
    std::vector<int> elements;
    for (auto it = list.Begin(); it != list.End(); ++it) {
        elements.push_back(*it);
        if (elements.size() > 64) {
            break;  // a cycle in the links
        }
    }
    return elements;
}

// Turns a position in list order into the storage slot that Erase expects. The two differ once
// slots have been freed and reused. The position must be smaller than the count.
template <typename List>
int32_t SlotOf(List& list, std::size_t position) {
    auto it = list.Begin();
    for (std::size_t i = 0; i < position; ++i) {
        ++it;
    }
    return it.Index();
}

// Collects slots in a set, so two elements sharing a slot count once and the size falls short of
// the capacity.
template <typename List>
std::set<int32_t> Slots(List& list) {
    std::set<int32_t> slots;
    for (auto it = list.Begin(); it != list.End() && slots.size() <= 64; ++it) {
        slots.insert(it.Index());
    }
    return slots;
}

template <int32_t Capacity>
void RunAgainstModel(uint32_t seed) {
    VList<int, Capacity> list;
    std::deque<int> model;
    std::mt19937 random(seed);
    // Every push gets a value of its own, even after a refused one, so a lost, doubled or
    // misplaced element shows up in the comparison.
    int nextValue = 1;
    // An ASSERT in this lambda returns from the lambda alone. The test for a fatal failure after
    // the switch is what ends the run.
    const auto check = [&](const char* step) {
        ASSERT_EQ(Elements(list), std::vector<int>(model.begin(), model.end()))
            << step << " (seed " << seed << ")";
        ASSERT_EQ(list.Count(), static_cast<int32_t>(model.size())) << step;
    };

    for (int round = 0; round < 200; ++round) {
        // Between 0 and 2 * Capacity - 1 steps, up to 63 for capacity 32, so some rounds fill or
        // empty the list and others hardly touch it.
        const int steps = static_cast<int>(random() % (2 * Capacity));
        for (int step = 0; step < steps; ++step) {
            const auto operation = random() % 4;
            switch (operation) {
                case 0: {
                    // A push into a full list returns 1 and must leave the contents as they are,
                    // which the check afterwards confirms.
                    const int expected = model.size() == Capacity ? 1 : 0;
                    ASSERT_EQ(list.PushBack(nextValue), expected) << "PushBack";
                    if (expected == 0) {
                        model.push_back(nextValue);
                    }
                    ++nextValue;
                    check("PushBack");
                    break;
                }
                case 1:
                case 2: {
                    const bool front = operation == 1;
                    // Both pops return 2 on an empty list. The model is left alone then, because
                    // popping an empty deque is undefined.
                    ASSERT_EQ(front ? list.PopFront() : list.PopBack(), model.empty() ? 2 : 0)
                        << (front ? "PopFront" : "PopBack");
                    if (!model.empty()) {
                        front ? model.pop_front() : model.pop_back();
                    }
                    check(front ? "PopFront" : "PopBack");
                    break;
                }
                default:
                    if (model.empty()) {
                        // An empty list answers 2 for a slot inside the storage, so emptiness is
                        // tested before the slot.
                        ASSERT_EQ(list.Erase(0), 2) << "Erase on an empty list";
                        break;
                    }
                    {
                        // The victim is drawn by position so that the model can follow. The list
                        // gets the matching slot.
                        const std::size_t position = random() % model.size();
                        ASSERT_EQ(list.Erase(SlotOf(list, position)), 0) << "Erase";
                        model.erase(model.begin() + static_cast<std::ptrdiff_t>(position));
                    }
                    check("Erase");
                    break;
            }
            if (testing::Test::HasFatalFailure()) {
                return;
            }
        }
        // Every free slot must be on the chain exactly once: the refill takes them all.
        while (model.size() < Capacity) {
            // A slot lost from the free chain would make this push report a full list too early.
            ASSERT_EQ(list.PushBack(nextValue), 0) << "refill (seed " << seed << ")";
            model.push_back(nextValue++);
        }
        // One more push must fail. If it succeeded, the chain would hold a slot too many.
        ASSERT_EQ(list.PushBack(nextValue), 1) << "refill past capacity";
        check("refill");
        ASSERT_EQ(Slots(list).size(), static_cast<std::size_t>(Capacity)) << "slots reused twice";
    }
}

TEST(VListModelTest, RandomOperationsMatchADequeAndRefillToCapacity) {
    // Fixed seeds make a failure repeatable. Capacity 1 makes each element first and last at once,
    // 3 reaches full and empty often, and 32 allows long chains.
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        RunAgainstModel<32>(seed);
        RunAgainstModel<3>(seed);
        RunAgainstModel<1>(seed);
    }
}

}  // namespace
