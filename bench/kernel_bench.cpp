// Message delivery costs of the host kernel: a queued Send delivered by the run loop, and a
// nested Call with its reply.
#include <benchmark/benchmark.h>

#include <sstream>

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
