// The fixed-capacity stack, the object pool and the pointer form of diagnostics.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "shm/array_stack.h"
#include "shm/pointer_form.h"
#include "shm/stack_allocator.h"
#include "stdout_capture.h"

namespace {

// The stack reports misuse on stdout and carries on, so the capture has to exist before the call
// whose text is checked.
TEST(ArrayStackTest, PopOnEmptyReportsAndGivesNull) {
    ArrayStack<int*> stack(2);
    StdoutCapture out;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(out.Take(), "Error ! ArrayStack<T>::Pop()\n\tNo data to pop out\n");
}

TEST(ArrayStackTest, PushOnFullReportsAndLeavesTheStackUnchanged) {
    int a = 1, b = 2, c = 3;
    ArrayStack<int*> stack(2);
    stack.Push(&a);
    stack.Push(&b);
    StdoutCapture out;
    stack.Push(&c);
    EXPECT_EQ(out.Take(), "Error ! ArrayStack<T>::Push()\n\tCannot push any more data\n");
    EXPECT_EQ(stack.Count(), 2u);
    // The refused push must not overwrite the top: &b comes out first, then &a, and &c was never
    // stored.
    EXPECT_EQ(stack.Pop(), &b);
    EXPECT_EQ(stack.Pop(), &a);
}

// A capacity below zero is clamped to 0 rather than converted to a huge unsigned count, so -5
// gives a stack that is full and empty at once.
TEST(ArrayStackTest, NegativeCapacityHoldsNothing) {
    ArrayStack<int> stack(-5);
    EXPECT_EQ(stack.Capacity(), 0u);
    StdoutCapture out;
    stack.Push(7);
    // With nothing to pop, the result is the zero value of the element type: 0 for int, as it is
    // nullptr for pointers. Only the message tells it from a stored 0.
    EXPECT_EQ(stack.Pop(), 0);
    EXPECT_EQ(out.Take(),
              "Error ! ArrayStack<T>::Push()\n\tCannot push any more data\n"
              "Error ! ArrayStack<T>::Pop()\n\tNo data to pop out\n");
}

// Counts constructions and destructions of pool objects.
struct Tracked {
    static inline int built = 0;
    static inline int destroyed = 0;
    Tracked() { ++built; }
    ~Tracked() { ++destroyed; }
    // Three 8-byte words make each slot 24 bytes wide, which leaves addresses inside a slot that
    // are not the start of one.
    int64_t payload[3] = {};
};

class StackAllocatorTest : public testing::Test {
  protected:
    // The counters are static and outlive each test, so they are zeroed before every pool is
    // built.
    void SetUp() override { Tracked::built = Tracked::destroyed = 0; }
};

TEST_F(StackAllocatorTest, SlotsGoOutLastToFirstThenMostRecentlyFreedFirst) {
    StackAllocator<Tracked, 3> pool;
    // The pool default-constructs an object in every slot up front; TakeSlot builds nothing.
    EXPECT_EQ(Tracked::built, 3);
    Tracked* third = pool.TakeSlot();
    Tracked* second = pool.TakeSlot();
    Tracked* first = pool.TakeSlot();
    EXPECT_EQ(second, third - 1);
    EXPECT_EQ(first, third - 2);
    EXPECT_FALSE(pool.HasFreeSlot());

    // Free slots form a stack: giving back second and then third leaves third on top, so it is the
    // next to go out.
    pool.GiveSlot(second);
    pool.GiveSlot(third);
    EXPECT_EQ(pool.TakeSlot(), third);
    EXPECT_EQ(pool.TakeSlot(), second);

    StdoutCapture out;
    EXPECT_EQ(pool.TakeSlot(), nullptr);
    EXPECT_EQ(out.Take(), "Error ! ArrayStack<T>::Pop()\n\tNo data to pop out\n");
}

TEST_F(StackAllocatorTest, OwnsExactlyItsStorage) {
    StackAllocator<Tracked, 2> pool;
    Tracked* last = pool.TakeSlot();
    Tracked* first = pool.TakeSlot();
    // The slot taken last is the lowest one, so its address is the start of the storage. Two slots
    // span bytes 0 to 47: byte 47 is owned, while byte 48 and the byte before the start are not.
    const auto* bytes = reinterpret_cast<const unsigned char*>(first);
    EXPECT_TRUE(pool.OwnsSlot(first));
    EXPECT_TRUE(pool.OwnsSlot(bytes + 2 * sizeof(Tracked) - 1));
    EXPECT_FALSE(pool.OwnsSlot(bytes + 2 * sizeof(Tracked)));
    EXPECT_FALSE(pool.OwnsSlot(bytes - 1));
    EXPECT_TRUE(pool.OwnsSlot(last));
    Tracked elsewhere;
    EXPECT_FALSE(pool.OwnsSlot(&elsewhere));
}

TEST_F(StackAllocatorTest, StrayAndRepeatedGiveBacksNeverHandOutASlotTwice) {
    StackAllocator<Tracked, 2> pool;
    Tracked* slot = pool.TakeSlot();
    pool.TakeSlot();
    // The caller ends the object's life before giving its slot back, because teardown skips slots
    // that were given back.
    slot->~Tracked();
    pool.GiveSlot(slot);
    pool.GiveSlot(slot);
    Tracked elsewhere;
    pool.GiveSlot(&elsewhere);
    // This address lies inside the storage but not at the start of a slot, so a range check alone
    // would let it through.
    pool.GiveSlot(reinterpret_cast<Tracked*>(reinterpret_cast<unsigned char*>(slot) + 1));
    // Of the four give-backs only the first counts. One take therefore empties the pool again; a
    // second accepted entry would let two owners share one slot.
    EXPECT_EQ(pool.TakeSlot(), slot);
    EXPECT_FALSE(pool.HasFreeSlot());
    ::new (slot) Tracked();
}

TEST_F(StackAllocatorTest, TeardownDestroysLiveObjectsAndNothingGivenBack) {
    {
        StackAllocator<Tracked, 4> pool;
        Tracked* given = pool.TakeSlot();
        Tracked* live = pool.TakeSlot();
        ::new (live) Tracked();  // a new object over the slot's default one
        given->~Tracked();
        pool.GiveSlot(given);
        // Zeroed after the explicit destructor call, so that only teardown is counted. Destroying
        // the given-back slot too would make it 4.
        Tracked::destroyed = 0;
    }
    // The live object and the two default objects of slots never handed out.
    EXPECT_EQ(Tracked::destroyed, 3);
}

TEST(PointerFormTest, HexWithPrefixAndPlainZero) {
    struct Case {
        PointerForm form;
        const char* text;
    };
    // A 32-bit id keeps its own width, so -1 prints eight digits and is not sign-extended to
    // pointer size. Zero has no prefix.
    const std::vector<Case> cases = {
        {AsPointer(int32_t{0}), "0"},
        {AsPointer(int32_t{0x2c}), "0x2c"},
        {AsPointer(int32_t{-1}), "0xffffffff"},
        {AsPointer(static_cast<const void*>(nullptr)), "0"},
        {AsPointer(reinterpret_cast<const void*>(std::uintptr_t{0xABC0})), "0xabc0"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // The stream's uppercase flag must not reach the digits, and the trailing 10 shows that
        // the base is restored: a leftover hex mode would print it as A.
        out << std::uppercase << c.form << ' ' << 10;
        EXPECT_EQ(out.str(), std::string(c.text) + " 10");
    }
}

}  // namespace
