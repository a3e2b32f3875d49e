// The object's shared-memory allocators against malloc/free of the same sizes, and one notify
// handed to 1 to 64 observers, per observer.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "comm_test_program.h"
#include "kernel/kernel.h"
#include "peers/observer_peer.h"
#include "shm/rc_region.h"
#include "shm/shm_unit_allocator.h"

namespace {

namespace wire = host::wire;

// The comm test object loaded in a fresh kernel; the benchmark then acts as that object.
struct BootedComm {
    // The ready entry needs the object's id, so it can be set only after Load has returned.
    BootedComm() {
        kernel.SetLog(&log);
        id = kernel.Load(comm_test::Module());
        comm_test::Subject().SetReadyEntry({id, comm_test::kReadySelector});
    }
    // Runs before the members are destroyed, so the kernel and its log still exist for the unload.
    ~BootedComm() { kernel.Unload(id); }
    std::ostringstream log;
    host::Kernel kernel;
    host::ObjectId id = 0;
};

constexpr std::size_t kDistinctLengths = 120;
// 8, 16, ... 960 data bytes: 120 different unit lengths.
std::size_t DistinctSize(std::size_t k) {
    return 8 * (k + 1);
}

// The allocator is used as the loaded object's, so booted comes first and stays until the last
// unit is released. Each pass releases its unit before the next one begins, so at most one is out
// at a time.
void BM_UnitAllocateRelease(benchmark::State& state) {
    BootedComm booted;
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        ShmUnitHeader* unit = unitAllocator->AllocateUnit(size);
        benchmark::DoNotOptimize(unit);
        unitAllocator->ReleaseUnit(unit);
    }
}
BENCHMARK(BM_UnitAllocateRelease)->Arg(100)->Arg(1008)->Arg(5000);

void BM_MallocFree(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* data = std::malloc(size);
        // Makes the pointer count as used; without it the compiler may drop the malloc and free
        // pair and leave an empty loop.
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
}
BENCHMARK(BM_MallocFree)->Arg(100)->Arg(1008)->Arg(5000);

// A pooled descriptor and its unit, against a descriptor and its data from malloc.
void BM_RegionNewRelease(benchmark::State& state) {
    BootedComm booted;
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto* region = new RCRegion(size);
        benchmark::DoNotOptimize(region);
        region->Release();
    }
}
BENCHMARK(BM_RegionNewRelease)->Arg(100);

void BM_RegionMallocFree(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // Two blocks match the region's two parts. The descriptor is only memory of the right
        // size; no constructor runs.
        void* descriptor = std::malloc(sizeof(RCRegion));
        void* data = std::malloc(size);
        benchmark::DoNotOptimize(descriptor);
        benchmark::DoNotOptimize(data);
        std::free(data);
        std::free(descriptor);
    }
}
BENCHMARK(BM_RegionMallocFree)->Arg(100);

// 120 units of different lengths taken and given back in turn, with all 120 lengths released.
void BM_UnitsOfDistinctLengths(benchmark::State& state) {
    BootedComm booted;
    std::array<ShmUnitHeader*, kDistinctLengths> units{};
    // An untimed first round holds all 120 units at once before releasing them, so the timed loop
    // does not pay for the first use of each length.
    for (std::size_t k = 0; k < kDistinctLengths; ++k) {
        units[k] = unitAllocator->AllocateUnit(DistinctSize(k));
    }
    for (ShmUnitHeader* unit : units) {
        unitAllocator->ReleaseUnit(unit);
    }
    for (auto _ : state) {
        // All are taken before the first release, so no unit given back in this pass can serve a
        // later allocation of the same pass.
        for (std::size_t k = 0; k < kDistinctLengths; ++k) {
            units[k] = unitAllocator->AllocateUnit(DistinctSize(k));
        }
        benchmark::DoNotOptimize(units);
        for (ShmUnitHeader* unit : units) {
            unitAllocator->ReleaseUnit(unit);
        }
    }
    // One item is one allocation with its release: 10 passes count as 1,200 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDistinctLengths));
}
BENCHMARK(BM_UnitsOfDistinctLengths);

void BM_MallocOfDistinctLengths(benchmark::State& state) {
    std::array<void*, kDistinctLengths> blocks{};
    for (auto _ : state) {
        for (std::size_t k = 0; k < kDistinctLengths; ++k) {
            blocks[k] = std::malloc(DistinctSize(k));
        }
        benchmark::DoNotOptimize(blocks);
        for (void* block : blocks) {
            std::free(block);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDistinctLengths));
}
BENCHMARK(BM_MallocOfDistinctLengths);

// An observer that gives every region back at once with its next ready report.
class ReturningObserver : public host::peers::ObserverPeer {
  public:
    using ObserverPeer::ObserverPeer;
    // Copies the tokens out of the batch, at most kMaxNotifyEntries of them, and sends them back
    // from within the delivery. An empty batch still sends a ready report, with no tokens.
    void Receive(const host::Delivery& delivery) override {
        const auto batch = wire::Read<wire::NotifyBatch>(delivery.bytes);
        int32_t tokens[wire::kMaxNotifyEntries];
        const int count = std::min<int>(batch.count, wire::kMaxNotifyEntries);
        for (int i = 0; i < count; ++i) {
            tokens[i] = batch.entries[i].token;
        }
        SendReady(wire::kKindReady,
                  std::span<const int32_t>(tokens, static_cast<std::size_t>(count)));
    }
};

// One region committed to N ready observers, each returning it at once; time per observer.
void BM_NotifyObservers(benchmark::State& state) {
    BootedComm booted;
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<ReturningObserver>> observers;
    for (std::size_t i = 0; i < n; ++i) {
        auto& peer = observers.emplace_back(std::make_unique<ReturningObserver>(booted.kernel));
        peer->SpeakAs(booted.kernel.AddBuiltin("Observer" + std::to_string(i), *peer));
        // Two separate failures: the control call itself did not succeed, or its reply carries a
        // nonzero status.
        if (peer->Control({booted.id, comm_test::kControlSelector}, wire::kAddObserver) != 0 ||
            peer->LastReply().status != 0) {
            state.SkipWithError("an observer was not added");
            return;
        }
        // Nothing has been received yet, so this report returns no tokens and only announces the
        // observer as ready.
        peer->SendReady(wire::kKindReady, {});
    }
    booted.kernel.Run();
    auto* region = new RCRegion(64);
    for (auto _ : state) {
        comm_test::Subject().SetData(region);
        comm_test::Subject().CommitUnit();
        // Carries the notify out and the ready reports back within the timed pass, so the
        // observers are ready again before the next commit.
        booted.kernel.Run();
    }
    // The one reference left is the benchmark's own, dropped below while the object is still
    // loaded.
    if (region->RefCount() != 1) {
        state.SkipWithError("the observers did not give the region back");
    }
    region->Release();
    // The rate flag gives n times the iterations divided by the measured time, and kInvert turns
    // that over: with 4 observers, 1,000 passes in 8 ms are 500,000 per second, shown as 2
    // microseconds each.
    state.counters["per_observer"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_NotifyObservers)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

}  // namespace
