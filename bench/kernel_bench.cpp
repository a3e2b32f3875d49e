// Message delivery costs of the host kernel: a queued Send delivered by the run loop against a
// preallocated ring queue of messages of the same size, and a nested Call with its reply.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <sstream>
#include <vector>

#include "kernel/kernel.h"

namespace {

// Where both the kernel and the floor hand a message: the receiver function every message goes
// out to, a plain call taking the bytes and their size that reads the first and last byte.
void Consume(const uint8_t* bytes, std::size_t size) {
    benchmark::DoNotOptimize(bytes[0]);
    benchmark::DoNotOptimize(bytes[size - 1]);
}
using Receiver = void (*)(const uint8_t*, std::size_t);

// A built-in object whose entry 1 gives each message to a receiver, and whose entry 2 answers.
class Sink : public host::BuiltinObject {
  public:
    Sink(host::Kernel& kernel, Receiver receiver) : kernel_(kernel), receiver_(receiver) {}
    void SetId(host::ObjectId id) { id_ = id; }
    bool HasEntry(uint32_t selector) const override { return selector == 1 || selector == 2; }
    void Receive(const host::Delivery& delivery) override {
        if (delivery.selector == 1) {
            receiver_(delivery.bytes.data(), delivery.size);
        } else {
            kernel_.Reply(id_, delivery.bytes.data(), 8);
        }
    }

  private:
    host::Kernel& kernel_;
    Receiver receiver_;
    host::ObjectId id_ = 0;
};

// The receiver's address as the optimiser cannot see it, so both sides make an indirect call.
Receiver OpaqueReceiver() {
    Receiver receiver = Consume;
    benchmark::DoNotOptimize(receiver);
    return receiver;
}

struct Peers {
    Peers() {
        kernel.SetLog(&log);
        sinkId = kernel.AddBuiltin("Sink", sink);
        sink.SetId(sinkId);
        sourceId = kernel.AddBuiltin("Source", source);
    }
    std::ostringstream log;
    host::Kernel kernel;
    Sink sink{kernel, OpaqueReceiver()};
    host::CallbackObject source;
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

// The floor: a fixed ring of message slots; a message is copied into the next slot and out of it
// to its receiver, the same function the kernel's sink calls, through a pointer.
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
    explicit RingQueue(Receiver receiver) : receiver_(receiver) {}
    void Push(int32_t from, int32_t to, uint32_t selector, const void* message, std::size_t size) {
        Slot& slot = slots_[tail_++ % kSlots];
        slot.from = from;
        slot.to = to;
        slot.selector = selector;
        slot.size = static_cast<uint32_t>(size);
        std::memcpy(slot.bytes.data(), message, size);
    }
    bool DeliverNext() {
        if (head_ == tail_) {
            return false;
        }
        const Slot& slot = slots_[head_++ % kSlots];
        receiver_(slot.bytes.data(), slot.size);
        return true;
    }

  private:
    Receiver receiver_;
    std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
    std::size_t head_ = 0, tail_ = 0;
};

void BM_RingQueueSendAndDeliver(benchmark::State& state) {
    RingQueue ring(OpaqueReceiver());
    const std::vector<uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5a);
    for (auto _ : state) {
        // The message as the kernel gets it: from memory the optimiser knows nothing about.
        const uint8_t* bytes = message.data();
        std::size_t size = message.size();
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(size);
        ring.Push(2, 1, 1, bytes, size);
        ring.DeliverNext();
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
