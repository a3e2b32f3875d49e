// Message delivery costs of the host kernel: a queued Send delivered by the run loop against a
// preallocated ring queue of messages of the same size, and a nested Call with its reply.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <sstream>
#include <vector>

#include "kernel/kernel.h"

namespace {

struct Peers {
    Peers() {
        kernel.SetLog(&log);
        sinkId = kernel.AddBuiltin("Sink", sink);
        sourceId = kernel.AddBuiltin("Source", source);
        sink.SetEntry(1, [](const host::Delivery&) {});
        sink.SetEntry(2,
                      [this](const host::Delivery& d) { kernel.Reply(sinkId, d.bytes.data(), 8); });
    }
    std::ostringstream log;
    host::Kernel kernel;
    host::CallbackObject sink, source;
    host::ObjectId sinkId = 0, sourceId = 0;
};

void BM_SendAndDeliver(benchmark::State& state) {
    Peers peers;
    const std::vector<uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5a);
    for (auto _ : state) {
        peers.kernel.Send(peers.sourceId, peers.sinkId, 1, message.data(), message.size());
        peers.kernel.DeliverNext();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SendAndDeliver)->Arg(32)->Arg(224)->Arg(4096);

// The floor: a fixed ring of message slots, a message copied in and handed to its receiver
// through a type-erased entry, as a kernel that allocates nothing would do.
class RingQueue {
  public:
    static constexpr std::size_t kSlots = 64;
    static constexpr std::size_t kSlotBytes = 4096;
    struct Slot {
        int32_t from, to;
        uint32_t selector;
        uint32_t size;
        std::array<uint8_t, kSlotBytes> bytes;
    };
    void Push(int32_t from, int32_t to, uint32_t selector, const void* message, std::size_t size) {
        Slot& slot = slots_[tail_++ % kSlots];
        slot.from = from;
        slot.to = to;
        slot.selector = selector;
        slot.size = static_cast<uint32_t>(size);
        std::memcpy(slot.bytes.data(), message, size);
    }
    bool DeliverNext(host::BuiltinObject& receiver) {
        if (head_ == tail_) {
            return false;
        }
        const Slot& slot = slots_[head_++ % kSlots];
        receiver.Receive(host::Delivery{slot.from, slot.to, slot.selector,
                                        std::span<const uint8_t>(slot.bytes.data(), slot.size),
                                        slot.size, false});
        return true;
    }

  private:
    std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
    std::size_t head_ = 0, tail_ = 0;
};

void BM_RingQueueSendAndDeliver(benchmark::State& state) {
    host::CallbackObject sink;
    sink.SetEntry(1, [](const host::Delivery&) {});
    RingQueue ring;
    const std::vector<uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5a);
    for (auto _ : state) {
        ring.Push(2, 1, 1, message.data(), message.size());
        ring.DeliverNext(sink);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RingQueueSendAndDeliver)->Arg(32)->Arg(224)->Arg(4096);

void BM_CallWithReply(benchmark::State& state) {
    Peers peers;
    const uint8_t request[16] = {};
    uint8_t reply[8];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            peers.kernel.Call(peers.sourceId, peers.sinkId, 2, request, 16, reply, 8));
    }
}
BENCHMARK(BM_CallWithReply);

}  // namespace
