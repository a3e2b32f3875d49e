// The FIFO's ring keeps its order through wrap-around, growth and removals from its middle, and a
// slot given back is the one handed out next, with its buffer's room, and starts cleared.
#include "kernel/delivery_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "kernel/kernel_status.h"

namespace {

using host::DeliveryPtr;
using host::DeliveryQueue;
using host::DeliverySlots;

// Reads the queue by index and takes nothing out, so a test can compare the whole order midway and
// then carry on with the same queue.
std::vector<uint64_t> Seqs(const DeliveryQueue& queue) {
    std::vector<uint64_t> seqs;
    for (std::size_t i = 0; i < queue.Size(); ++i) {
        seqs.push_back(queue.At(i).seq);
    }
    return seqs;
}

std::vector<uint8_t> Bytes(std::span<const uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(DeliverySlotsTest, AReturnedSlotComesBackWithItsBufferAndStartsCleared) {
    DeliverySlots slots;
    host::PendingDelivery& first = slots.Take();
    // The kind, the flags and the 4096-byte fill are set so that they could leak into the slot's
    // next use. The second Start below has to wipe the flags while the buffer keeps its room.
    first.Start(host::PendingDelivery::Kind::Reply, 7, 1, 2, 3);
    first.replied = true;
    first.suspended = true;
    const std::vector<uint8_t> large(4096, 0xab);
    first.Fill(large.data(), large.size());
    EXPECT_EQ(Bytes(first.bytes), large);
    slots.Return(first);
    host::PendingDelivery& again = slots.Take();
    EXPECT_EQ(&again, &first);
    EXPECT_GE(again.buffer.Room(), 4096u);
    again.Start(host::PendingDelivery::Kind::Message, 8, 4, 5, 6);
    EXPECT_EQ(again.kind, host::PendingDelivery::Kind::Message);
    EXPECT_EQ(again.answer, host::PendingDelivery::Answer::None);
    EXPECT_FALSE(again.replied || again.exited || again.resumable || again.suspended ||
                 again.expectsReply);
    {
        // The inner scope ends before again is returned, which leaves again as the last slot given
        // back when the final Take runs.
        const DeliveryPtr fresh = slots.Owned(slots.Take());
        EXPECT_NE(fresh.get(), &again) << "a slot in use is not handed out twice";
        // An empty message still shows a full minimum buffer of zeros through bytes, while
        // Message() covers just what was sent, here nothing.
        fresh->Fill(nullptr, 0);
        EXPECT_EQ(Bytes(fresh->bytes), std::vector<uint8_t>(host::kMinDeliveryBuffer, 0));
        EXPECT_TRUE(fresh->Message().empty());
    }
    slots.Return(again);
    EXPECT_EQ(&slots.Take(), &again) << "the last one given back comes out first";
}

TEST(DeliverySlotsTest, AFillReadsZerosPastItsMessageWhateverCameBefore) {
    host::DeliveryBuffer buffer;
    const std::vector<uint8_t> full(host::kMinDeliveryBuffer + 10, 0xab);
    const std::vector<uint8_t> half(100, 0xcd);
    const std::vector<uint8_t> small{1, 2, 3};
    // One buffer serves all three rounds, so the earlier message leaves 0xab or 0xcd bytes behind.
    // With {1, 2, 3} filled next, everything from index 3 up to the minimum size must read zero
    // again.
    for (const auto* before : {&full, &half, &small}) {
        buffer.Fill(before->data(), before->size());
        std::vector<uint8_t> expected(host::kMinDeliveryBuffer, 0);
        std::copy(small.begin(), small.end(), expected.begin());
        EXPECT_EQ(Bytes(buffer.Fill(small.data(), small.size())), expected)
            << "after a message of " << before->size() << " bytes";
    }
    buffer.Fill(half.data(), half.size());
    EXPECT_EQ(Bytes(buffer.Fill(full.data(), full.size())), full)
        << "a larger message is seen whole";
}

TEST(DeliverySlotsTest, EveryMessageSizeIsCopiedWholeWithZerosAfterIt) {
    host::DeliveryBuffer buffer;
    const std::vector<uint8_t> before(host::kMinDeliveryBuffer, 0xab);
    // Around the sizes copied as two 16-byte moves, and either side of them.
    for (const std::size_t size : {0, 1, 15, 16, 17, 24, 31, 32, 33, 100}) {
        std::vector<uint8_t> message(size);
        for (std::size_t i = 0; i < size; ++i) {
            message[i] = static_cast<uint8_t>(i + 1);
        }
        buffer.Fill(before.data(), before.size());
        std::vector<uint8_t> expected(host::kMinDeliveryBuffer, 0);
        std::copy(message.begin(), message.end(), expected.begin());
        EXPECT_EQ(Bytes(buffer.Fill(message.data(), size)), expected) << size << " bytes";
    }
}

// A large message whose buffer lies just past it within a page is copied in pieces: whole, its
// tail included, whatever the distance and however the size ends.
TEST(DeliverySlotsTest, ALargeMessageIsCopiedWholeWhereverItLiesFromTheBuffer) {
    constexpr std::size_t kPage = 4096;
    host::DeliveryBuffer buffer;
    std::vector<uint8_t> arena(3 * kPage + 8192);
    for (std::size_t i = 0; i < arena.size(); ++i) {
        arena[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    const auto address = [](const uint8_t* p) { return reinterpret_cast<std::uintptr_t>(p); };
    for (const std::size_t size : {1024, 4096, 4100, 5000}) {
        // A buffer large enough for every size first, so that it stays where it is.
        const uint8_t* const at = buffer.Fill(arena.data(), 5000).data();
        for (const std::size_t distance : {0, 1, 8, 17, 63, 64, 200}) {
            // The message placed `distance` bytes before the buffer, counted within a page.
            const std::size_t offset = (address(at) - distance - address(arena.data())) % kPage;
            const uint8_t* const message = arena.data() + offset;
            ASSERT_EQ((address(at) - address(message)) % kPage, distance);
            const std::span<const uint8_t> copied = buffer.Fill(message, size);
            ASSERT_EQ(copied.data(), at);
            EXPECT_TRUE(std::equal(message, message + size, copied.begin()))
                << size << " bytes at a distance of " << distance;
        }
    }
}

TEST(DeliveryQueueTest, KeepsOrderThroughWrapGrowthAndRemovals) {
    DeliverySlots slots;
    DeliveryQueue queue(slots);
    std::vector<uint64_t> expected;
    uint64_t next = 1;
    const auto push = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // Sequence number n is addressed to object n % 3, which lets the erase by target
            // further down be mirrored by arithmetic on the expected numbers.
            host::PendingDelivery& delivery = slots.Take();
            delivery.Start(host::PendingDelivery::Kind::Message, next, 0,
                           static_cast<host::ObjectId>(next % 3), 0);
            expected.push_back(next++);
            queue.PushBack(delivery);
        }
    };
    const auto take = [&](std::size_t index) {
        host::PendingDelivery& taken = index == 0 ? queue.TakeFront() : queue.Take(index);
        // The number is read before the slot goes back, because a returned slot may be handed out
        // and restarted.
        const uint64_t seq = taken.seq;
        slots.Return(taken);
        return seq;
    };
    push(50);
    for (int i = 0; i < 40; ++i) {  // the front moves on: later pushes wrap around the ring
        EXPECT_EQ(take(0), expected.front());
        expected.erase(expected.begin());
    }
    push(100);  // past the ring's first size while wrapped
    // The queue holds 41 to 150 here, so index 5 is 46 and the last one is 150. Both ends and the
    // middle have then been taken from a wrapped ring.
    EXPECT_EQ(take(5), expected[5]);
    expected.erase(expected.begin() + 5);
    EXPECT_EQ(take(queue.Size() - 1), expected.back());
    expected.pop_back();
    EXPECT_EQ(Seqs(queue), expected);

    queue.EraseIf([](const host::PendingDelivery& d) { return d.to == 1; });
    std::erase_if(expected, [](uint64_t seq) { return seq % 3 == 1; });
    EXPECT_EQ(Seqs(queue), expected);
    // These are 151 to 153. 151 is for object 1 as well but stays, since the erase dealt with what
    // was queued at that time.
    push(3);
    EXPECT_EQ(Seqs(queue), expected);
}

// Past 128 pending and on through every growth of the ring up to the kernel's bound, with the front
// moving all the while: every delivery comes out once, in order.
TEST(DeliveryQueueTest, KeepsEveryDeliveryInOrderThroughEachGrowthUpToTheBound) {
    DeliverySlots slots;
    DeliveryQueue queue(slots);
    uint64_t pushed = 0;
    uint64_t taken = 0;
    while (pushed < host::kMaxPendingDeliveries * 2) {
        for (int i = 0; i < 3 && queue.Size() < host::kMaxPendingDeliveries; ++i) {
            host::PendingDelivery& delivery = slots.Take();
            delivery.Start(host::PendingDelivery::Kind::Message, ++pushed, 0, 0, 0);
            queue.PushBack(delivery);
        }
        host::PendingDelivery& front = queue.TakeFront();
        ASSERT_EQ(front.seq, ++taken) << "with " << queue.Size() << " pending";
        slots.Return(front);
        if (queue.Size() == host::kMaxPendingDeliveries - 1) {
            break;
        }
    }
    EXPECT_GT(taken, 128u);
    std::vector<uint64_t> rest;
    for (uint64_t seq = taken + 1; seq <= pushed; ++seq) {
        rest.push_back(seq);
    }
    EXPECT_EQ(Seqs(queue), rest);
}

}  // namespace
