/*
 * Puts stubs between one loaded object and the kernel that switch the side allocations are charged
 * to, then call the real function. SeamMarked hands out a copied module whose prologue swaps the
 * functions in the gate table; the swapped system call in turn swaps the entry table the object
 * registers. The real functions sit in file-wide variables, hence one marked object at a time.
 */
#include "gate_seam.h"

#include <array>
#include <cstddef>
#include <utility>

#include "allocation_counter.h"

namespace bench {
namespace {

constexpr std::size_t kMaxEntries = 64;

const ObjectModule* realModule = nullptr;
ObjectModule marked{};
std::array<KernelGate, kGateCount> realGates{};
KernelSystemCall realSystemCall = nullptr;
std::array<EntryFunction, kMaxEntries> realEntries{};
std::array<EntryPair, kMaxEntries + 1> markedEntries{};

// A gate gets no argument saying which one it is, so each index has a stub of its own that finds
// the real gate by I.
template <std::size_t I>
int32_t MarkedGate(KernelWord c0, KernelWord c1,
                   const KernelWord (&arguments)[kGateArgumentCount]) {
    SideScope host(Side::Host);
    return realGates[I](c0, c1, arguments);
}

template <std::size_t I>
void MarkedEntry(const void* message) {
    SideScope object(Side::Object);
    realEntries[I](message);
}

template <std::size_t... I>
constexpr std::array<KernelGate, kGateCount> GateStubs(std::index_sequence<I...>) {
    return {&MarkedGate<I>...};
}
template <std::size_t... I>
constexpr std::array<EntryFunction, kMaxEntries> EntryStubs(std::index_sequence<I...>) {
    return {&MarkedEntry<I>...};
}

// The entry table the object registers is swapped for one whose entries mark the seam.
int32_t MarkedSystemCall(KernelWord c0, KernelWord c1, int32_t callClass, int32_t function,
                         KernelWord* block) {
    SideScope host(Side::Host);
    if (callClass == kSysClassRuntime && function == kSysRegisterEntryTable && block != nullptr) {
        const auto count = static_cast<std::size_t>(block[0]);
        const auto* table = reinterpret_cast<const EntryPair*>(block[1]);
        // A table of more than 64 entries goes through as it is, its entries unmarked.
        if (table != nullptr && count <= kMaxEntries) {
            static constexpr auto stubs = EntryStubs(std::make_index_sequence<kMaxEntries>());
            for (std::size_t i = 0; i < count; ++i) {
                realEntries[i] = table[i].entry;
                markedEntries[i] = {table[i].selector, stubs[i]};
            }
            // The closing pair is copied as it is: with count 2, stubs take places 0 and 1 and
            // place 2 ends the table, hence the array's one extra place.
            markedEntries[count] = table[count];
            block[1] = reinterpret_cast<KernelWord>(markedEntries.data());
        }
    }
    return realSystemCall(c0, c1, callClass, function, block);
}

void MarkedPrologue(const void* startBlock) {
    // The loader has filled the gate table by now.
    KernelGateTable& table = *realModule->gateTable;
    static constexpr auto stubs = GateStubs(std::make_index_sequence<kGateCount>());
    // Must meet the loader's own functions: run again on a table already swapped, it would save
    // the stubs as the real gates and each would call itself without end.
    for (std::size_t i = 0; i < kGateCount; ++i) {
        realGates[i] = table.gate[i];
        if (table.gate[i] != nullptr) {
            table.gate[i] = stubs[i];
        }
    }
    realSystemCall = table.systemCall;
    table.systemCall = &MarkedSystemCall;
    SideScope object(Side::Object);
    realModule->prologue(startBlock);
}

void MarkedTeardown() {
    SideScope object(Side::Object);
    realModule->staticTeardown();
}

}  // namespace

const ObjectModule& SeamMarked(const ObjectModule& module) {
    // Only the address is kept, so `module` has to outlive the use of the marked copy.
    realModule = &module;
    marked = module;
    marked.prologue = &MarkedPrologue;
    marked.staticTeardown = &MarkedTeardown;
    return marked;
}

}  // namespace bench
