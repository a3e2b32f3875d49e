/*
 * Checks a fixed-capacity list step by step on small, hand-made sequences. Elements are linked
 * through slots of a fixed storage: a push takes a free slot and appends it at the back, while
 * erasing and popping unlink a slot and make it free again. Iterators walk the links and reveal
 * the slot that Erase needs. Refused operations must return their status and leave the contents
 * unchanged, so many checks read the whole list again afterwards.
 */
#include "platform/vlist.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "stdout_capture.h"

namespace {

using IntList = VList<int, 32>;
// A position with a slot index comes from the list only, never from outside storage bounds.
static_assert(!std::is_constructible_v<IntList::Iterator, IntList*, int32_t>);

std::vector<int> Elements(IntList& list) {
    std::vector<int> elements;
    for (auto it = list.Begin(); it != list.End(); ++it) {
        elements.push_back(*it);
    }
    return elements;
}

TEST(VListTest, HoldsExactlyItsCapacity) {
    IntList list;
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(list.PushBack(i), 0);
    }
    EXPECT_EQ(list.PushBack(99), IntList::kFull);
    EXPECT_EQ(list.Count(), 32);
    // The last element is still 31, so the refused 99 did not overwrite it.
    EXPECT_EQ(Elements(list).back(), 31) << "a refused push changes nothing";
}

TEST(VListTest, EraseUnlinksTheSlotAndTheNextPushReusesIt) {
    IntList list;
    list.PushBack(10);
    list.PushBack(20);
    list.PushBack(30);
    auto second = list.Begin();
    ++second;
    // The slot is read before the erase, because afterwards no element leads to it any more.
    const int32_t slot = second.Index();
    EXPECT_EQ(list.Erase(slot), 0);
    EXPECT_EQ(Elements(list), (std::vector<int>{10, 30}));
    list.PushBack(40);
    auto last = list.Begin();
    ++last;
    ++last;
    // The freed slot is the next one used, yet 40 stands at the end of the list: order follows the
    // links and not the slot numbers.
    EXPECT_EQ(last.Index(), slot);
    EXPECT_EQ(Elements(list), (std::vector<int>{10, 30, 40}));
}

TEST(VListTest, PoppingTheOnlyElementEmptiesTheList) {
    // The only element is both first and last, so either pop has to clear both ends. The push of 8
    // would show a stale link.
    for (const bool front : {true, false}) {
        IntList list;
        list.PushBack(7);
        EXPECT_EQ(front ? list.PopFront() : list.PopBack(), 0);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.Begin(), list.End());
        EXPECT_EQ(list.PopFront(), IntList::kEmpty);
        EXPECT_EQ(list.PopBack(), IntList::kEmpty);
        list.PushBack(8);
        EXPECT_EQ(Elements(list), (std::vector<int>{8}));
    }
}

TEST(VListTest, EraseAtEitherEndAndRefusals) {
    IntList list;
    EXPECT_EQ(list.Erase(0), IntList::kEmpty);
    for (int v : {1, 2, 3, 4}) {
        list.PushBack(v);
    }
    EXPECT_EQ(list.Erase(-1), IntList::kNoElement);
    EXPECT_EQ(list.Erase(32), IntList::kNoElement) << "outside the storage";
    // Four pushes into a fresh list have not reached slot 10, so it is inside the storage but
    // unused.
    EXPECT_EQ(list.Erase(10), IntList::kNoElement) << "a free slot holds no element";
    EXPECT_EQ(Elements(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.Erase(list.Begin().Index()), 0);
    auto it = list.Begin();
    ++it;
    ++it;
    // With the first element gone the list is 2, 3, 4. Two steps from the start lead to the 4,
    // which makes this an erase at the back.
    EXPECT_EQ(list.Erase(it.Index()), 0);
    EXPECT_EQ(Elements(list), (std::vector<int>{2, 3}));
}

TEST(VListTest, DereferencingTheEndYieldsZeroAndChangesNothing) {
    IntList list;
    list.PushBack(5);
    list.PushBack(6);
    EXPECT_EQ(*list.End(), 0);
    auto end = list.End();
    // Stepping past the end must not wrap round to the first element.
    ++end;
    EXPECT_EQ(end, list.End()) << "the end stays the end";
    EXPECT_EQ(Elements(list), (std::vector<int>{5, 6}));
}

TEST(VListTest, AnUninitialisedIteratorReportsAndYieldsZero) {
    // This iterator belongs to no list, unlike an end iterator, which yields zero too.
    IntList::Iterator unset;
    StdoutCapture out;
    EXPECT_EQ(*unset, 0);
    EXPECT_EQ(out.Take(),
              "### FATAL ERROR ### VList<T,MaxSize>::Iterator::operator*()\n"
              "### FATAL ERROR ### UNINITIALIZED ITERATOR IS REFERRED.\n"
              "### FATAL ERROR ### EXCEPTION ...\n");
    // Stepping an unset iterator leaves it unset, equal to a fresh one.
    ++unset;
    EXPECT_EQ(unset, IntList::Iterator());
}

}  // namespace
