// Test faults: any gate or system call of any object fails on its n-th use with a chosen status.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel_status.h"
#include "runtime/kernel_gate_table.h"

namespace host {

// The call class that stands for the gates beside the system call classes.
inline constexpr int32_t kGateCallClass = -1;

// A gate or system call by name: the names log lines, --fail-call and --count-calls use.
struct NamedCall {
    std::string_view name;
    int32_t callClass;  // kGateCallClass for a gate
    int32_t number;     // the gate's number or the system call's function
};
std::span<const NamedCall> NamedCalls();
const NamedCall* FindNamedCall(std::string_view name);

// The gate's name, for log lines ("gate 17 (Send)"); "?" for a number no gate has.
const char* GateName(Gate gate);

class FaultPlan {
  public:
    // `use` counts from 1: the first use after the plan is set up is use 1.
    void FailGate(ObjectId object, Gate gate, uint32_t use, int32_t status);
    void FailSystemCall(ObjectId object, int32_t callClass, int32_t function, uint32_t use,
                        int32_t status);
    // The object's n-th gate or system call of any kind, counted from 1 over every use the plan
    // counts (from the object's first call, not from when this is set up).
    void FailNthCall(ObjectId object, uint64_t n, int32_t status);
    // The n-th use of `call` by the object, or its n-th call of any kind when `call` is null.
    void FailCall(ObjectId object, const NamedCall* call, uint64_t n, int32_t status);
    // From now on, counts the object's uses of each named call for UsesByName (which slows every
    // call a little, so only on request).
    void CountByName(ObjectId object);
    // The named calls the object used and how often, in NamedCalls() order.
    std::vector<std::pair<std::string_view, uint64_t>> UsesByName() const;
    // Every gate and system call use of the object counted so far.
    uint64_t CallsOf(ObjectId object) const;

    // Counts one use; gives the status to fail with when this use is planned to fail.
    std::optional<int32_t> UseGate(ObjectId object, Gate gate) {
        return Use(object, kGateCallClass, static_cast<int32_t>(gate));
    }
    std::optional<int32_t> UseSystemCall(ObjectId object, int32_t callClass, int32_t function) {
        return Use(object, callClass, function);
    }
    // On every call of every object, so inline: the whole of a use, an increment, while nothing
    // is planned and the object was counted before. False when the use needs UseGate or
    // UseSystemCall instead (and nothing was counted).
    bool CountUnplanned(ObjectId object) {
        // A negative id converts to a huge index: it is never below the bound.
        const auto index = static_cast<std::size_t>(object);
        if (index < unplannedBelow_) [[likely]] {
            ++calls_[index];
            return true;
        }
        return false;
    }

  private:
    // A use that is to fail: `remaining` counts down over the uses of its gate or system call
    // (class -1 for gates), or over all the object's calls for an n-th call.
    struct Planned {
        ObjectId object;
        int32_t callClass;
        int32_t number;
        uint64_t remaining;
        int32_t status;
        bool anyCall;
    };
    std::optional<int32_t> Use(ObjectId object, int32_t callClass, int32_t number) {
        if (CountUnplanned(object)) {
            return std::nullopt;
        }
        return UseCounted(object, callClass, number);
    }
    std::optional<int32_t> UseCounted(ObjectId object, int32_t callClass, int32_t number);
    void Plan(const Planned& planned);
    // After calls_ or planned_ changed.
    void Bound() { unplannedBelow_ = planned_.empty() && byName_ < 0 ? calls_.size() : 0; }

    // Each object's calls so far, indexed by its id; nothing else is counted, so an object's call
    // costs an index and, only while a failure is planned, a look through the few planned.
    std::vector<uint64_t> calls_;
    std::vector<Planned> planned_;
    // CountUnplanned counts the ids below this: those counted before, while nothing is planned.
    std::size_t unplannedBelow_ = 0;
    ObjectId byName_ = -1;              // the object CountByName counts, if any
    std::vector<uint64_t> usesByName_;  // indexed as NamedCalls()
};

}  // namespace host
